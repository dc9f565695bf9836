/*
 * Builds the data tables in memory, either with a header row alone or with invented demo content;
 * writing them is left to the caller. demoTable picks a builder by file name, and each builder
 * starts from headerTable, so the columns come from files::headerRow in both cases. Amounts are
 * kept as whole numbers in the lists and turned into text when a row is made. Ids follow from the
 * position in a list, and barcodes and company numbers get computed check digits, so every run
 * gives the same content.
 */
#include "demodata.h"

#include "base/error.h"
#include "base/paths.h"
#include "base/utils.h"
#include "storage/datafiles.h"
#include "storage/tables.h"

#include <string_view>
#include <tuple>
#include <vector>

namespace rs::datatool {

namespace {

// Prices stay in whole stotinki until this point, so that levelPrice can round with integers; 160
// is formatted as 1.60.
std::string money(long stotinki) {
    return NumberToText(2, static_cast<double>(stotinki) / 100.0);
}

// Stock is kept in thousandths so that goods sold by weight need no fractions in the list: 25500
// stands for 25.5.
std::string quantity(long thousandths) {
    return NumberToText(3, static_cast<double>(thousandths) / 1000.0);
}

// The comparison comes before the subtraction because the sizes are unsigned and would wrap.
// padded(7, 5) gives "00007"; a number longer than the width is kept whole, not cut.
std::string padded(int number, std::size_t width) {
    std::string s = std::to_string(number);
    return std::string(width > s.size() ? width - s.size() : 0, '0') + s;
}

// The callers pass a prefix of seven digits and an id padded to five, twelve together; an id above
// 99999 would break that length. The first article gives 380008900001 and, with its check digit,
// 3800089000017.
std::string ean13(const std::string& twelveDigits) {
    return twelveDigits + ean13CheckDigit(twelveDigits);
}

// A nine-digit company number (ЕИК) from its first eight digits, with its check digit.
std::string eik(std::string_view eight) {
    // The weights rise by one from the first: 1 to 8 in the first pass, 3 to 10 in the second. The
    // input must hold digits only, since each character is turned into a number by subtracting
    // '0'.
    auto weighted = [&](int firstWeight) {
        int sum = 0;
        for (std::size_t i = 0; i < eight.size(); ++i)
            sum += (eight[i] - '0') * (firstWeight + static_cast<int>(i));
        return sum % 11;
    };
    // A remainder of 10 is no single digit, so the second weights are tried, and 0 is used if they
    // give 10 as well. For 20475318 the sum is 156, and 156 % 11 = 2. For 00000004 the first sum
    // is 32, remainder 10; the second is 40, remainder 7, which becomes the digit.
    int check = weighted(1);
    if (check == 10) {
        check = weighted(3);
        if (check == 10)
            check = 0;
    }
    return std::string(eight) + static_cast<char>('0' + check);
}

// One row of the demo price list. It holds neither id nor full barcode: articlesTable derives both
// from the position in the list. Price and stock are per unit of the measure, so a stock of 6400
// with a measure of kilograms is 6.4 kg.
struct Article {
    const char* name;
    const char* measure;
    const char* group;
    const char* maker; // first seven digits of the barcode
    long price;        // stotinki
    long stock;        // thousandths
};

// The level prices run a little below the base price: 2 % a level.
long levelPrice(long price, int level) {
    // Adding 50 before the division by 100 rounds to the nearest stotinka, halves upwards. For a
    // price of 160, level 1 gives (160 * 98 + 50) / 100 = 157 and level 5 gives 144; level 0 would
    // return the base price.
    return (price * (100 - 2 * level) + 50) / 100;
}

// The order matters: an article's place, counted from 1, becomes its id and the last five digits
// before the check digit of its barcode. A new entry in the middle renumbers all those after it,
// while one at the end leaves them alone.
const std::vector<Article>& articles() {
    static const std::vector<Article> list = {
        {"Хляб „Добруджа“ 650 г", "бр.", "Хлебни", "3800089", 160, 120000},
        {"Хляб ръжен 500 г", "бр.", "Хлебни", "3800089", 195, 40000},
        {"Питка с масло", "бр.", "Хлебни", "3800089", 120, 35000},
        {"Козунак 400 г", "бр.", "Хлебни", "3800089", 540, 18000},
        {"Прясно мляко 3% 1 л", "бр.", "Млечни", "3800047", 279, 60000},
        {"Кисело мляко 3,6% 400 г", "бр.", "Млечни", "3800047", 145, 150000},
        {"Сирене краве", "кг", "Млечни", "3800047", 1390, 25500},
        {"Кашкавал „Витоша“", "кг", "Млечни", "3800047", 1980, 12750},
        {"Масло краве 125 г", "бр.", "Млечни", "3800047", 360, 48000},
        {"Айрян 500 мл", "бр.", "Млечни", "3800047", 110, 72000},
        {"Яйца размер M", "бр.", "Бакалия", "3800211", 42, 360000},
        {"Луканка „Панагюрска“", "кг", "Месни", "3800156", 2850, 6400},
        {"Наденица свинска", "кг", "Месни", "3800156", 1420, 9800},
        {"Кренвирши", "кг", "Месни", "3800156", 960, 15200},
        {"Олио слънчогледово 1 л", "бр.", "Бакалия", "3800211", 395, 40000},
        {"Захар 1 кг", "бр.", "Бакалия", "3800211", 235, 50000},
        {"Брашно тип 500, 1 кг", "бр.", "Бакалия", "3800211", 185, 64000},
        {"Ориз 1 кг", "бр.", "Бакалия", "3800211", 325, 30000},
        {"Боб зрял 1 кг", "бр.", "Бакалия", "3800211", 490, 25000},
        {"Лютеница „Първомайска“ 260 г", "бр.", "Бакалия", "3800211", 340, 36000},
        {"Минерална вода 1,5 л", "бр.", "Напитки", "3800032", 95, 144000},
        {"Кола 2 л", "бр.", "Напитки", "3800032", 299, 48000},
        {"Портокалов сок 1 л", "бр.", "Напитки", "3800032", 285, 36000},
        {"Бира светла 0,5 л", "бр.", "Напитки", "3800032", 149, 120000},
        {"Вино червено 0,75 л", "бр.", "Напитки", "3800032", 890, 24000},
        {"Кафе мляно 250 г", "бр.", "Бакалия", "3800211", 620, 30000},
        {"Чай билков, 20 пакетчета", "бр.", "Бакалия", "3800211", 210, 40000},
        {"Вафла „Боровец“", "бр.", "Сладкарски", "3800174", 85, 200000},
        {"Шоколад млечен 100 г", "бр.", "Сладкарски", "3800174", 245, 80000},
        {"Бисквити 170 г", "бр.", "Сладкарски", "3800174", 165, 90000},
    };
    return list;
}

// One demo customer. The vat flag decides two columns, the VAT number and the registered mark, so
// they cannot contradict each other; level goes into the discount index column as it is.
struct Customer {
    const char* name;
    const char* eik8; // first eight digits of the company number
    const char* address;
    const char* mol;
    const char* objAddress;
    long duty; // stotinki
    int level;
    bool vat;
};

// As with the articles, the place in the list gives the id and the barcode, so new customers
// belong at the end.
const std::vector<Customer>& customers() {
    static const std::vector<Customer> list = {
        {"ЕТ „Звезда – Иван Иванов“", "10415627", "гр. Велико Търново, ул. „Васил Левски“ 14",
         "Иван Иванов", "гр. Велико Търново, ул. „Краков“ 3", 0, 0, false},
        {"„Магазин Роси“ ЕООД", "20238841", "гр. Горна Оряховица, ул. „Отец Паисий“ 7",
         "Росица Петкова", "гр. Горна Оряховица, пл. „Георги Измирлиев“ 1", 12540, 1, true},
        {"„Хранителни стоки Петрови“ ООД", "20167394", "гр. Лясковец, ул. „Трети март“ 22",
         "Петър Петров", "гр. Лясковец, ул. „Трети март“ 22", 0, 2, true},
        {"Кафе „Балкан“", "11340592", "гр. Дебелец, ул. „Христо Ботев“ 5", "Стоян Минчев",
         "гр. Дебелец, ул. „Христо Ботев“ 5", 4890, 3, false},
        {"„Мини маркет Света Гора“ ЕООД", "20451178", "гр. Велико Търново, бул. „България“ 61",
         "Николай Димитров", "гр. Велико Търново, ул. „Никола Габровски“ 40", 31275, 4, true},
        {"Хотел „Родопи“ ООД", "20098236", "гр. Велико Търново, ул. „Гурко“ 18", "Елена Маринова",
         "гр. Велико Търново, ул. „Гурко“ 18", 0, 5, true},
        {"ЕТ „Гергана – Гергана Колева“", "10472915", "с. Арбанаси, ул. „Първа“ 2",
         "Гергана Колева", "с. Арбанаси, ул. „Първа“ 2", 0, 1, false},
        {"„Денев и син“ ООД", "20310457", "гр. Елена, ул. „Иларион Макариополски“ 9",
         "Димитър Денев", "гр. Елена, ул. „Стефан Стамболов“ 11", 8620, 2, true},
        {"Училищен стол при СУ „Васил Левски“", "00058123", "гр. Велико Търново, ул. „Ниш“ 2",
         "Мария Костова", "гр. Велико Търново, ул. „Ниш“ 2", 0, 0, false},
        {"„Бакалия Тодорови“ ЕООД", "20389960", "гр. Килифарево, ул. „Възраждане“ 30",
         "Тодор Тодоров", "гр. Килифарево, ул. „Възраждане“ 30", 1960, 3, true},
    };
    return list;
}

Table articlesTable() {
    Table t = headerTable(files::kArticles);
    // Names and values are two parallel lists matched by position. A column added here needs its
    // value at the same place below, and the five level prices have to follow the base price in
    // both.
    std::vector<std::string> names = {cols::kId,          cols::kName,    cols::kQntLeft,
                                      cols::kMeasureName, cols::kBarcode, "article_group",
                                      cols::kPrice};
    for (int level = 1; level <= 5; ++level)
        names.push_back(cols::kPrice + std::to_string(level));
    int id = 0;
    for (const Article& a : articles()) {
        ++id;
        std::vector<std::string> values = {std::to_string(id),
                                           a.name,
                                           quantity(a.stock),
                                           a.measure,
                                           ean13(std::string(a.maker) + padded(id, 5)),
                                           a.group,
                                           money(a.price)};
        // Runs over the same levels in the same order as the loop that made the column names;
        // otherwise a price would land under another level.
        for (int level = 1; level <= 5; ++level)
            values.push_back(money(levelPrice(a.price, level)));
        AppendRow(t, names, values);
    }
    return t;
}

Table customersTable() {
    Table t = headerTable(files::kCustomers);
    const std::vector<std::string> names = {
        cols::kId,         cols::kName,  cols::kBarcode,       cols::kAddress,
        cols::kBulstat,    cols::kTaxNo, cols::kVatId,         cols::kMol,
        cols::kObjAddress, cols::kDuty,  cols::kDiscountIndex, cols::kVatRegistered};
    int id = 0;
    for (const Customer& c : customers()) {
        ++id;
        // The number is computed once and used for the tax number, the Bulstat column and the VAT
        // number. For 20238841 it is 202388411, and since that customer is registered the VAT
        // number is BG202388411; an unregistered one gets an empty cell and "F".
        const std::string number = eik(c.eik8);
        AppendRow(t, names,
                  {std::to_string(id), c.name, ean13("2000000" + padded(id, 5)), c.address, number,
                   number, c.vat ? "BG" + number : std::string(), c.mol, c.objAddress,
                   money(c.duty), std::to_string(c.level), c.vat ? "T" : "F"});
    }
    return t;
}

Table appUsersTable() {
    Table t = headerTable(files::kAppUsers);
    // appusers.xml is read by position: 0 the code, 2 the password.
    for (const auto& [code, name, password] :
         {std::tuple{kDemoOperator1Code, "Иван Петров", kDemoOperator1Password},
          std::tuple{kDemoOperator2Code, "Мария Стоянова", kDemoOperator2Password}}) {
        // The cells are addressed by the index of the row just added and by column number, not by
        // column name as in the other builders, so a change in the column order of this file must
        // be followed here.
        int row = t.appendRow();
        t.setCell(0, row, code);
        t.setCell(1, row, name);
        t.setCell(2, row, password);
    }
    return t;
}

// The company has a single row with id 1. Its number gets its check digit from eik, like those of
// the customers, and fills both the tax number and the Bulstat column.
Table companyTable() {
    Table t = headerTable(files::kCompanyData);
    const std::string number = eik("20475318");
    AppendRow(t,
              {cols::kId, cols::kName, cols::kTaxNo, cols::kBulstat, cols::kAddress, cols::kMol,
               cols::kTel, cols::kNextInvoiceNo, cols::kBankName, cols::kBicCode, cols::kIban},
              {"1", "„Янтра Дистрибуция“ ЕООД", number, number,
               "гр. Велико Търново, ул. „Бачо Киро“ 24", "Стефан Николов", "062 612 345",
               std::to_string(kDemoNextInvoiceNo), "Банка ДСК", "STSABGSF",
               "BG73STSA93001012345678"});
    return t;
}

} // namespace

// Digits at even indexes count once and those at odd indexes three times, starting from the left.
// For 380008900001 the sum is 63, so the digit is 10 - 3 = 7. The outer remainder turns the 10
// that a sum such as 60 would give into 0.
char ean13CheckDigit(const std::string& twelveDigits) {
    int sum = 0;
    for (std::size_t i = 0; i < twelveDigits.size(); ++i)
        sum += (twelveDigits[i] - '0') * (i % 2 == 0 ? 1 : 3);
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

Table headerTable(const std::string& file) {
    const auto& header = files::headerRow(file);
    // An empty header row marks a name that is not a data file, so a mistyped name raises an error
    // instead of giving a table without columns.
    if (header.empty())
        throw Error(quotedPath(file) + " is not one of the seven data files");
    // The table starts with exactly one row, the header at row 0; the builders append their data
    // below it.
    Table t(static_cast<int>(header.size()), 1);
    for (std::size_t c = 0; c < header.size(); ++c)
        t.setCell(static_cast<int>(c), 0, header[c]);
    return t;
}

Table demoTable(const std::string& file) {
    if (file == files::kAppUsers)
        return appUsersTable();
    if (file == files::kArticles)
        return articlesTable();
    if (file == files::kCustomers)
        return customersTable();
    if (file == files::kCompanyData)
        return companyTable();
    // Files without demo content of their own get the header row alone. An unknown name also
    // arrives here and is refused by headerTable.
    return headerTable(file);
}

} // namespace rs::datatool
