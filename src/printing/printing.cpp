/*
 * Builds the command lists for a fiscal printer, one for a sale receipt and one for an invoice,
 * and writes them to files in the application directory. An invoice is first laid out as plain
 * text lines of a given width, then each line is wrapped as a service text command, and last the
 * list is encoded as Windows-1251. The receipt skips the layout and goes straight from commands to
 * bytes. Both writers finish the bytes before they call writeFile, so an error in building them
 * leaves the old file alone.
 */
#include "printing/printing.h"

#include "base/error.h"
#include "base/paths.h"
#include "base/text.h"
#include "fiscal/commands.h"
#include "printing/numwords.h"
#include "storage/fileio.h"
#include "storage/table.h"
#include "storage/tables.h"

#include <cstddef>

namespace rs {
namespace {

namespace cmd = fiscal::cmd;

// The cast matters where char is signed: the bytes of a Cyrillic letter would be negative there,
// pass the test for being below 0x20 and be blanked.
bool isControl(char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

// UTF-8 continuation bytes are 0x80 and above, so a byte test is enough here.
std::string spacedControls(std::string_view s, bool keepTab) {
    std::string out(s);
    for (char& c : out)
        if (isControl(c) && !(keepTab && c == '\t'))
            c = ' ';
    return out;
}

std::string money(double v) {
    return NumberToText(2, v);
}

std::string quantity(double v) {
    return NumberToText(3, v);
}

// 64 bits, so that no width minus a length can overflow.
std::int64_t lengthOf(std::string_view s) {
    // Characters, not bytes: a Cyrillic letter takes two bytes in UTF-8, so byte counts would
    // spoil the padding and centring.
    return static_cast<std::int64_t>(text::length(s));
}

// WrapText clears the list it fills, so the pieces go through a scratch list to keep the lines
// already laid out. An empty s adds no line.
void appendWrapped(TextLines& lines, std::string_view s, int w) {
    TextLines work;
    WrapText(s, w, work);
    lines.insert(lines.end(), work.begin(), work.end());
}

void checkWidth(int w) {
    if (w < kMinLineWidth || w > kMaxLineWidth)
        throw Error("Невалидна ширина на реда: " + std::to_string(w) + ". Допустима е от " +
                    std::to_string(kMinLineWidth) + " до " + std::to_string(kMaxLineWidth) +
                    " знака.");
}

} // namespace

// TAB survives here because it separates fields within command data, as in the sale line of
// FiscalReceiptLines. Text from outside has to pass through CommandText first, or a TAB in it
// would act as a separator.
std::string FiscalCommandLine(std::int32_t code, std::string_view data) {
    return fiscal::commandLine(code, spacedControls(data, true));
}

std::string CommandText(std::string_view s) {
    return spacedControls(s, false);
}

TextLines FiscalReceiptLines(double total, std::string_view fiscalPassword) {
    // Formatted once, so that the sale line and the payment carry the same digits.
    const std::string amount = money(total);
    return {
        FiscalCommandLine(cmd::kOpenFiscal, "1," + CommandText(fiscalPassword) + ",1"),
        FiscalCommandLine(cmd::kSaleLine, "ПЛАЩАНЕ\tБ" + amount),
        FiscalCommandLine(cmd::kPayment, "\t+" + amount),
        FiscalCommandLine(cmd::kCloseFiscal, ""),
    };
}

std::string FiscalReceiptBytes(double total, std::string_view fiscalPassword) {
    return CommandListBytes(FiscalReceiptLines(total, fiscalPassword));
}

void WriteFiscalReceipt(double total, std::string_view fiscalPassword) {
    writeFile(appDir() + kTicketFile, FiscalReceiptBytes(total, fiscalPassword));
}

// The texts are converted before the open and close commands go in; the other way round those two
// would be wrapped as text themselves. Three lines of text become five commands.
void WrapNonFiscalText(TextLines& lines) {
    for (std::string& line : lines)
        line = FiscalCommandLine(cmd::kServiceText, CommandText(line));
    lines.insert(lines.begin(), FiscalCommandLine(cmd::kOpenService, ""));
    lines.push_back(FiscalCommandLine(cmd::kCloseService, ""));
}

// Encoding comes last because the layout functions count characters in UTF-8 text.
std::string CommandListBytes(const TextLines& lines) {
    std::string bytes;
    for (const std::string& line : lines)
        bytes += text::toCp1251(line) + "\r\n";
    return bytes;
}

void WriteCommandList(const std::string& path, const TextLines& lines) {
    writeFile(path, CommandListBytes(lines));
}

std::string CenterText(std::string_view s, int w) {
    const std::int64_t n = lengthOf(s);
    if (n >= w)
        return std::string(s);
    const std::int64_t p = (w - n) / 2;
    // For ФАКТУРА (7 characters) at width 30, p is 11, so 10 spaces go in front and padRight adds
    // 13 behind. When s is one character short of w, p is 0, and without the test p - 1 would turn
    // into a huge size.
    std::string out = p - 1 > 0 ? std::string(static_cast<std::size_t>(p - 1), ' ') : "";
    return text::padRight(out + std::string(s), w);
}

std::string CutText(std::string_view s, int w) {
    return text::left(s, w > 0 ? static_cast<std::size_t>(w) : 0);
}

// Pushes the value to the right edge: a label of 9 characters and a value of 5 at width 30 get 16
// spaces between them. Nothing is cut, so a pair that is too long gives a line wider than w.
std::string LabelValueLine(std::string_view label, std::string_view value, int w) {
    const std::int64_t gap = w - lengthOf(label) - lengthOf(value);
    std::string out(label);
    if (gap > 0)
        out.append(static_cast<std::size_t>(gap), ' ');
    return out + std::string(value);
}

void WrapText(std::string_view s, int w, TextLines& list) {
    // A width of 0 would never advance pos below. The check precedes the clear, so the list is
    // unchanged when this throws.
    if (w < 1)
        throw Error("Невалидна ширина на реда: " + std::to_string(w) + ".");
    list.clear();
    const std::size_t n = text::length(s);
    // 70 characters at width 30 give pieces of 30, 30 and 10.
    for (std::size_t pos = 0; pos < n; pos += static_cast<std::size_t>(w))
        list.push_back(text::mid(s, pos, static_cast<std::size_t>(w)));
}

// A field that is empty still prints its label. The mol is returned because InvoiceLines prints it
// again, without a label, under the seller's signature.
std::string AddCompanyHeader(TextLines& lines, int w) {
    Table company;
    LoadCompanyData(company);
    const std::pair<const char*, const char*> fields[] = {
        {"Име: ", "name"},        {"Адрес: ", "address"}, {"МОЛ: ", "mol"},
        {"Банка: ", "bank_name"}, {"BIC: ", "bic_code"},  {"IBAN: ", "iban"},
    };
    for (const auto& [label, column] : fields)
        appendWrapped(lines, label + GetCell(company, column, 1), w);
    return GetCell(company, "mol", 1);
}

// At 20 % the total is 1.2 times the base, so the tax is 0.2 / 1.2 = 1/6 of it: a total of 120
// holds 20 of VAT on a base of 100.
double vatOf(double total) {
    return total / 6.0;
}

// Customer and seller fields wrap over as many lines as they need, while article names are cut to
// one. The sums gathered in the article loop feed the closing block; the tax base, the VAT and the
// amount to pay come from sale.total instead.
TextLines InvoiceLines(const InvoiceSale& sale) {
    const int w = sale.width;
    checkWidth(w);
    const TCustomer& customer = sale.customer;
    const std::string date = DateTimeToText(sale.date);
    TextLines lines;

    lines.push_back(CenterText("ФАКТУРА", w));
    lines.push_back(CenterText("Номер " + text::padLeft(std::to_string(sale.invoiceNo), 10), w));
    lines.push_back(CenterText("Дата " + date, w));
    lines.push_back(sale.original ? "ОРИГИНАЛ" : "КОПИЕ");
    lines.emplace_back();
    const std::string sellerMol = AddCompanyHeader(lines, w);
    lines.emplace_back();
    lines.push_back("ПОЛУАТЕЛ:");
    appendWrapped(lines, "Име: " + customer.name, w);
    appendWrapped(lines, "ИН по ЗДДС: " + customer.vat_id, w);
    appendWrapped(lines, "ИН: " + customer.bulstat, w);
    appendWrapped(lines, "Адрес: " + customer.address, w);
    appendWrapped(lines, "МОЛ: " + customer.mol, w);

    double sumValue = 0, sumDiscount = 0, sumQuantity = 0;
    TArticle article;
    int r = 0;
    for (const InvoiceLine& line : sale.lines) {
        ++r;
        // LoadFromRow leaves some fields untouched, so the reused record is emptied before each
        // article.
        article.Clear();
        article.LoadFromRow(sale.articles, TextToInt(line.articleRow), customer.discount_index);
        const double q = TextToNumber(line.quantity);
        const double unitPrice = TextToNumber(line.unitPrice);
        // p is the list price and k the price at the customer's discount level. With p = 10, k = 9
        // and a quantity of 2, the discount is 10 % or 1 a unit, and the loop adds 18 to sumValue
        // and 2 to sumDiscount.
        const double p = article.base_price, k = article.customer_price;
        // A free article has no discount to speak of, not a division by zero.
        const double percent = p == 0 ? 0 : (p - k) / p * 100.0;
        lines.push_back(CutText(std::to_string(r) + ". " + article.name, w));
        lines.push_back(CutText("Мярка: " + article.measure_name, w));
        lines.push_back(LabelValueLine("Фикс. цена:", money(p), w));
        lines.push_back(LabelValueLine("Отстъпка: " + money(percent) + "%", money(p - k), w));
        lines.push_back(LabelValueLine("Кр. цена:", money(k), w));
        lines.push_back(LabelValueLine("Количество:", quantity(q), w));
        lines.push_back(LabelValueLine("Стойност:", money(q * unitPrice), w));
        sumValue += q * k;
        sumDiscount += (p - k) * q;
        sumQuantity += q;
    }

    const double t = sale.total;
    lines.emplace_back();
    lines.push_back(LabelValueLine("ОБЩА СТОЙНОСТ:", money(sumValue), w));
    lines.push_back(LabelValueLine("Отстъпка:", money(sumDiscount), w));
    lines.push_back(LabelValueLine("Данъчна основа:", money(t - vatOf(t)), w));
    lines.push_back(LabelValueLine("ДДС 20.00%:", money(vatOf(t)), w));
    lines.push_back(LabelValueLine("Сума за плащане:", money(t), w));
    lines.push_back("словом:");
    // AmountInWords answers in capitals and refuses amounts that are too large, which ends the
    // whole invoice with its error.
    appendWrapped(lines, text::lower(AmountInWords(t)), w);
    lines.emplace_back();
    lines.push_back("Дата на данъчното събитие:");
    lines.push_back(date);
    lines.push_back("Основание за");
    lines.push_back("  [ ] нулева ставка");
    lines.push_back("  [ ] неначисляване на ДДС");
    lines.push_back(sale.paymentMethod == 1 ? "Платено в брой" : "Платено по банков път");
    lines.emplace_back();
    lines.push_back("ОСО:");
    lines.push_back("Предал:");
    lines.emplace_back();
    appendWrapped(lines, sellerMol, w);
    lines.push_back("Приел:");
    appendWrapped(lines, customer.mol, w);
    lines.push_back(LabelValueLine("ОБЩО КОЛ:", quantity(sumQuantity), w));
    lines.push_back(LabelValueLine("Задължение:", money(customer.duty), w));
    return lines;
}

// The width applies to the text alone; the command framing is added after the layout and does not
// count towards it.
std::string InvoiceBytes(const InvoiceSale& sale) {
    TextLines lines = InvoiceLines(sale);
    WrapNonFiscalText(lines);
    return CommandListBytes(lines);
}

void WriteInvoice(const InvoiceSale& sale) {
    writeFile(appDir() + kInvoiceFile, InvoiceBytes(sale));
}

} // namespace rs
