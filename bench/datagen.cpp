/*
 * Builds seven tables of made-up sales data from one seed and saves them as files. A single Random
 * is passed by reference through the text helpers, so an added, dropped or moved draw changes the
 * values after it. Articles and customers come before the sales, which use the prices and discount
 * levels kept from them. Row 0 of a table is its header, so the record with id n is in row n.
 * Calendar takes no draws: it turns a row's index into a date and time.
 */
#include "datagen.h"

#include "base/utils.h"
#include "storage/datafiles.h"
#include "storage/tablefile.h"
#include "storage/tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace rs::bench {

namespace {

// splitmix64: small, fast and the same on every platform (unlike the std distributions).
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // Only the added constant moves the state; the mixing works on a copy. The state therefore
    // depends on the seed and the number of calls alone, and its unsigned wrap-around is well
    // defined.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1, so n must be at least 1. The remainder is taken in unsigned 64 bits before
    // the narrowing, so the result cannot be negative.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& a) {
        return a[static_cast<std::size_t>(below(static_cast<int>(N)))];
    }

private:
    std::uint64_t state_;
};

// The size must match the number of strings: std::array fills missing places with null pointers,
// and pick would hand them out. A change of length also changes what pick gives for the same seed,
// here and in the lists below.
constexpr std::array<const char*, 24> kGoods = {
    "Хляб Добруджа",  "Кисело мляко 3.6%", "Сирене краве",  "Кашкавал Витоша", "Олио слънчогледово",
    "Захар бяла",     "Брашно тип 500",    "Ориз Кристал",  "Боб зрял",        "Леща червена",
    "Минерална вода", "Лимонада",          "Бира светла",   "Вафла Боровец",   "Шоколад млечен",
    "Кафе мляно",     "Чай билков",        "Паста за зъби", "Сапун течен",     "Препарат за съдове",
    "Луканка",        "Кренвирши",         "Яйца размер M", "Масло краве",
};
constexpr std::array<const char*, 8> kPacks = {"250 г", "400 г", "500 г", "1 кг",
                                               "1 л",   "1.5 л", "2 л",   "10 бр."};
constexpr std::array<const char*, 4> kMeasures = {"бр.", "кг", "л", "стек"};
constexpr std::array<const char*, 5> kGroups = {"Хранителни", "Напитки", "Млечни", "Битова химия",
                                                "Колбаси"};
constexpr std::array<const char*, 16> kFirstNames = {
    "Иван",   "Георги", "Мария",  "Елена",  "Петър",  "Николай", "Десислава", "Стоян",
    "Ралица", "Йордан", "Цветан", "Весела", "Христо", "Гергана", "Тодор",     "Милена"};
constexpr std::array<const char*, 12> kSurnames = {"Петров",  "Иванов",  "Георгиев", "Димитров",
                                                   "Николов", "Стоянов", "Христов",  "Тодоров",
                                                   "Маринов", "Колев",   "Ангелов",  "Попов"};
constexpr std::array<const char*, 6> kForms = {"ЕТ", "ООД", "ЕООД", "Магазин", "Павилион", "АД"};
constexpr std::array<const char*, 10> kTowns = {"Пловдив",  "Асеновград",   "Карлово", "Първомай",
                                                "Раковски", "Стамболийски", "Садово",  "Кричим",
                                                "Перущица", "Хисаря"};
constexpr std::array<const char*, 10> kStreets = {
    "ул. Васил Левски", "ул. Христо Ботев", "бул. България", "ул. Иван Вазов",    "ул. Шипка",
    "ул. Гео Милев",    "ул. Раковска",     "бул. Марица",   "ул. Цар Борис III", "пл. Съединение"};

std::string num(long long v) {
    return std::to_string(v);
}

std::string money(double v) {
    return NumberToText(2, v);
}

std::string personName(Random& r) {
    return std::string(r.pick(kFirstNames)) + " " + r.pick(kSurnames);
}

std::string address(Random& r) {
    return std::string("гр. ") + r.pick(kTowns) + ", " + r.pick(kStreets) + " " +
           num(1 + r.below(120));
}

std::string companyName(Random& r) {
    // A std::string, so that the comparisons below look at the text and not at pointers. The first
    // branch draws two names and the others one, so the form also shifts the draws that follow.
    const std::string form = r.pick(kForms);
    std::string name;
    if (form == "ЕТ") {
        name = "ЕТ \"";
        name += personName(r);
        name += '"';
    } else if (form == "Магазин" || form == "Павилион") {
        name = form;
        name += " \"";
        name += r.pick(kFirstNames);
        name += '"';
    } else {
        name = "\"";
        name += r.pick(kSurnames);
        name += " и син\" ";
        name += form;
    }
    return name;
}

// Text and not a number, so leading zeros survive and the length is exactly n.
std::string digits(Random& r, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>('0' + r.below(10));
    return s;
}

// Working days from 4 January 2021 on, about `perDay` sales a day, 8:00 to 18:00.
class Calendar {
public:
    // Five index days fill a calendar week of seven, which skips the weekends because the start is
    // a Monday. Index 165 at 33 a day is day 5, so week 1 and weekday 0: 7 days on, 11 January.
    DateTime at(int index, int perDay) const {
        int day = index / perDay;
        int week = day / 5, weekday = day % 5;
        long days = week * 7L + weekday;
        DateTime d{2021, 1, 4, 8, 0, 0};
        for (;;) {
            // The days left in the month, the current one included. From 4 January that is 28, so
            // an offset of 27 stays on 31 January and 28 moves to 1 February with nothing left to
            // add.
            int inMonth = daysIn(d.year, d.month) - d.day + 1;
            if (days < inMonth)
                break;
            days -= inMonth;
            d.day = 1;
            if (++d.month > 12) {
                d.month = 1;
                ++d.year;
            }
        }
        d.day += static_cast<int>(days);
        // Splits the ten hours into equal steps and adds up to 59 seconds of variation. At 33 a
        // day the step is 1,090 seconds, so times rise with the index and the day's last is no
        // later than 17:42:19.
        int seconds = (index % perDay) * (10 * 3600 / perDay) + (index * 37) % 60;
        d.hour = 8 + seconds / 3600;
        d.minute = seconds / 60 % 60;
        d.second = seconds % 60;
        return d;
    }

private:
    static int daysIn(int y, int m) {
        static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return m == 2 && leap ? 29 : kDays[m - 1];
    }
};

Table withHeader(const std::vector<std::string>& header, int dataRows) {
    Table t(static_cast<int>(header.size()), dataRows + 1);
    for (std::size_t c = 0; c < header.size(); ++c)
        t.setCell(static_cast<int>(c), 0, header[c]);
    return t;
}

// Values are matched to columns by position alone, so they must follow the header's order. A
// shorter list leaves the remaining cells untouched.
void setRow(Table& t, int row, const std::vector<std::string>& values) {
    for (std::size_t c = 0; c < values.size(); ++c)
        t.setCell(static_cast<int>(c), row, values[c]);
}

} // namespace

SalesData generate(const DataSize& size, std::uint64_t seed) {
    using namespace cols;
    Random r(seed);
    SalesData d;

    d.appUsers = withHeader({"code", "name", "password"}, 2);
    setRow(d.appUsers, 1, {"1", "Иван Петров", "1234"});
    setRow(d.appUsers, 2, {"2", "Мария Колева", "4321"});

    d.companyData = withHeader({kId, kName, kTaxNo, kBulstat, kAddress, kMol, kTel, kNextInvoiceNo,
                                kBankName, kBicCode, kIban},
                               1);
    // A braced list is evaluated left to right, so its items draw in column order. The next
    // invoice number is one past the last sale's, since sale s takes invoice number s.
    setRow(d.companyData, 1,
           {"1", "\"Тракия Дистрибуция\" ЕООД", "BG" + digits(r, 9), digits(r, 9), address(r),
            personName(r), "032 " + digits(r, 6), num(size.sales + 1), "Банка ДСК", "STSABGSF",
            "BG80STSA9300" + digits(r, 10)});

    // Kept as numbers for the sale lines, article i at index i - 1, so that prices need not be
    // read back from cell text.
    std::vector<double> prices(static_cast<std::size_t>(size.articles));
    d.articles = withHeader({kId, kName, kQntLeft, kPrice, kMeasureName, kBarcode, "article_group",
                             "price1", "price2", "price3", "price4", "price5"},
                            size.articles);
    for (int i = 1; i <= size.articles; ++i) {
        double price = (30 + r.below(2500)) / 100.0;
        prices[static_cast<std::size_t>(i - 1)] = price;
        std::vector<std::string> row = {
            num(i),
            std::string(r.pick(kGoods)) + " " + r.pick(kPacks),
            NumberToText(3, r.below(40000) / 10.0),
            money(price),
            r.pick(kMeasures),
            "380" + digits(r, 10),
            r.pick(kGroups),
        };
        // Each level takes off another 2%. The price times the percentage left is already in
        // hundredths: 1.25 at level 3 gives 117.5, rounded to 118 and stored as 1.18. The sale
        // lines repeat this formula, so the two must change together.
        for (int level = 1; level <= 5; ++level)
            row.push_back(money(std::round(price * (100 - 2 * level)) / 100));
        setRow(d.articles, i, row);
    }

    std::vector<int> levels(static_cast<std::size_t>(size.customers));
    d.customers = withHeader({kId, kName, kBarcode, kAddress, kBulstat, kTaxNo, kVatId, kMol,
                              kObjAddress, kDuty, kDiscountIndex, kVatRegistered},
                             size.customers);
    for (int i = 1; i <= size.customers; ++i) {
        // Level 0 pays the base price; 1 to 5 match the price columns of the articles.
        const int level = r.below(6);
        levels[static_cast<std::size_t>(i - 1)] = level;
        const bool vat = r.below(3) > 0;
        // Drawn once, ahead of the row, because a VAT-registered customer repeats it after "BG" in
        // two more columns.
        const std::string bulstat = digits(r, 9);
        setRow(d.customers, i,
               {num(i), companyName(r), "200" + digits(r, 9), address(r), bulstat,
                vat ? "BG" + bulstat : "", vat ? "BG" + bulstat : "", personName(r), address(r),
                money(r.below(5) == 0 ? r.below(50000) / 100.0 : 0), num(level), vat ? "T" : "F"});
    }

    const Calendar calendar;
    // At this rate 50,000 sales span 1,516 working days, nearly six years.
    const int perDay = 33;
    d.sales = withHeader({kId, kSaleDate, kCustomerId, kInvoiceNo, kSaleTotal, kPaidSum,
                          kInvoiceType, kPaymentType, kPaymentMethod},
                         size.sales);
    d.saleItems = withHeader({kId, kSaleId, kArticleId, kGivenQnt, kSalePrice}, size.saleLines);
    int line = 0;
    for (int s = 1; s <= size.sales; ++s) {
        const int customer = 1 + r.below(size.customers);
        const int level = levels[static_cast<std::size_t>(customer - 1)];
        // Spread the lines so that the last sale takes what is left.
        const int remaining = size.saleLines - line, salesLeft = size.sales - s + 1;
        // Twice the average still due per sale, and at least 1 because below needs it. With
        // 250,000 lines for 50,000 sales the first sale draws 1 to 10, and later ones adjust to
        // what remains. If the lines run out early, a sale gets none and totals 0.
        const int spread = std::max(1, 2 * remaining / salesLeft);
        int lines = s == size.sales ? remaining : std::min(remaining, 1 + r.below(spread));
        double total = 0;
        for (int k = 0; k < lines; ++k) {
            ++line;
            const int article = 1 + r.below(size.articles);
            const double base = prices[static_cast<std::size_t>(article - 1)];
            const double price = level == 0 ? base : std::round(base * (100 - 2 * level)) / 100;
            // One line in four is sold in quarters, 0.25 to 10; the others are whole, 1 to 24.
            const double qnt = r.below(4) == 0 ? (1 + r.below(40)) / 4.0 : 1 + r.below(24);
            total += price * qnt;
            setRow(d.saleItems, line,
                   {num(line), num(s), num(article), NumberToText(-1, qnt), money(price)});
        }
        // Quarter quantities leave parts of a hundredth, as 1.18 * 0.25 = 0.295, so the sum is
        // rounded once at the end.
        total = std::round(total * 100) / 100;
        const bool deferred = r.below(5) == 0;
        // The draw is a whole percentage from 0 to 49, which puts the product in hundredths: 20.00
        // at 25 gives 500, stored as 5.00.
        const double paid = deferred ? std::round(total * r.below(50)) / 100 : total;
        // Column 11 is kVatRegistered in the customers' header, so this index must follow any
        // change of that layout.
        const bool vat = d.customers.cell(11, customer) == "T";
        setRow(d.sales, s,
               {num(s), DateTimeToText(calendar.at(s - 1, perDay)), num(customer), num(s),
                NumberToText(-1, total), NumberToText(-1, paid), vat ? "2" : "1",
                deferred ? "1" : "2", r.below(6) == 0 ? "2" : "1"});
    }

    d.payments = withHeader({kId, kPaymentDate, kCustomerId, kPaidSum}, size.payments);
    // Payments draw their customer and an amount of 1.00 to 600.99 independently of the sales.
    for (int p = 1; p <= size.payments; ++p)
        setRow(d.payments, p,
               {num(p), DateTimeToText(calendar.at(p - 1, 14)), num(1 + r.below(size.customers)),
                money((100 + r.below(60000)) / 100.0)});
    return d;
}

void writeDataDir(const SalesData& data, const std::string& dir) {
    const std::pair<const Table*, const char*> list[] = {
        {&data.appUsers, files::kAppUsers},       {&data.articles, files::kArticles},
        {&data.customers, files::kCustomers},     {&data.sales, files::kSales},
        {&data.saleItems, files::kSaleItems},     {&data.payments, files::kPayments},
        {&data.companyData, files::kCompanyData},
    };
    for (const auto& [table, name] : list) {
        // SaveTable gets a non-const copy, one table at a time, as data is const here.
        Table t = *table;
        SaveTable(t, dir + "/" + name);
    }
}

} // namespace rs::bench
