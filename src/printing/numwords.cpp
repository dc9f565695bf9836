/*
 * Spells whole numbers and money amounts in Bulgarian by peeling off the largest scale first.
 * words splits n into a count and a remainder, calls itself for the remainder and for a count
 * above 1, and hands what is below 100 to tensWords. NumberWords exposes that directly, while
 * AmountInWords first splits a double into leva and stotinki and spells the two separately. Gender
 * travels down the calls because Bulgarian one and two differ in masculine and feminine.
 */
#include "printing/numwords.h"

#include "base/error.h"
#include "base/text.h"
#include "base/utils.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rs {
namespace {

struct Unit {
    const char* masculine;
    const char* feminine;
};

constexpr std::array<Unit, 12> kUnits = {{
    {"НУЛА", "НУЛА"},
    {"ЕДИН", "ЕДНА"},
    {"ДВА", "ДВЕ"},
    {"ТРИ", "ТРИ"},
    {"ЧЕТИРИ", "ЧЕТИРИ"},
    {"ПЕТ", "ПЕТ"},
    {"ШЕСТ", "ШЕСТ"},
    {"СЕДЕМ", "СЕДЕМ"},
    {"ОСЕМ", "ОСЕМ"},
    {"ДЕВЕТ", "ДЕВЕТ"},
    {"ДЕСЕТ", "ДЕСЕТ"},
    {"ЕДИНАДЕСЕТ", "ЕДИНАДЕСЕТ"},
}};

constexpr int kTens = 4;
// Indexed by level, as kScale is: 0 for billions down to 3 for hundreds. At kTens tensWords takes
// over.
constexpr std::array<std::int64_t, 5> kDivisor = {1'000'000'000, 1'000'000, 1'000, 100, 10};

// Form 1 for a count of 1, form 2 for 2 or 3, form 3 for any other count.
constexpr std::array<std::array<const char*, 3>, 4> kScale = {{
    {"МИЛИАРД", "МИЛИАРДА", "МИЛИАРДА"},
    {"МИЛИОН", "МИЛИОНА", "МИЛИОНА"},
    {"ХИЛЯДА", "ХИЛЯДИ", "ХИЛЯДИ"},
    {"СТО", "СТА", "СТОТИН"},
}};

constexpr const char* kSpace = " ";
constexpr const char* kAnd = "И";
constexpr const char* kNa = "НА";
constexpr std::size_t kMaxChars = 255;

const char* unitWord(std::int64_t u, bool masculine) {
    const Unit& w = kUnits[static_cast<std::size_t>(u)];
    return masculine ? w.masculine : w.feminine;
}

std::string tensWords(std::int64_t n, int start, bool masculine) {
    std::int64_t t = n / 10, u = n % 10;
    if (t == 0) {
        if (u == 1)
            return start == kTens || masculine ? "ЕДИН" : "ЕДНА";
        return unitWord(u, masculine);
    }
    if (t == 1) {
        if (u <= 1)
            return kUnits[static_cast<std::size_t>(10 + u)].masculine;
        // 12 is built as ДВА + НА + ДЕСЕТ; the teens take the masculine digit whatever gender was
        // asked for.
        return std::string(unitWord(u, true)) + kNa + kUnits[10].masculine;
    }
    // Gender reaches just the last digit: a feminine 22 is ДВАДЕСЕТ И ДВЕ.
    std::string s = std::string(unitWord(t, true)) + kUnits[10].masculine;
    if (u > 0)
        s += std::string(kSpace) + kAnd + kSpace + unitWord(u, masculine);
    return s;
}

std::string words(std::int64_t n, int start, bool masculine) {
    // The empty text for 0 also ends the recursion when a scale divides n evenly.
    if (n <= 0)
        return {};
    start = std::clamp(start, 0, kTens);
    int c = start;
    while (c < kTens && n / kDivisor[static_cast<std::size_t>(c)] == 0)
        ++c;
    if (c == kTens && n >= 100)
        c = kTens - 1; // the tens table ends at 99
    if (c == kTens)
        return tensWords(n, start, masculine);

    const auto level = static_cast<std::size_t>(c);
    std::int64_t q = n / kDivisor[level], r = n % kDivisor[level];
    std::string scale = kScale[level][q == 1 ? 0 : q <= 3 ? 1 : 2];
    // 120 gets its И here (СТО И ДВАДЕСЕТ); 125 does not, since tensWords puts one before the
    // five.
    std::string joint =
        r > 0 && (r < 20 || r % 10 == 0) ? scale + kSpace + kAnd + kSpace : scale + kSpace;
    std::string count;
    // One thousand or one hundred is the bare scale word; a million or a billion needs ЕДИН in
    // front.
    if (q == 1)
        count = c <= 1 ? std::string("ЕДИН") + kSpace : "";
    else if (c == 3)
        count = words(q, 3, false); // ДВЕ + СТА is one word
    else
        count = words(q, c, c <= 1) + kSpace;
    return count + joint + words(r, c + 1, masculine);
}

} // namespace

std::string NumberWords(std::int64_t n, int startLevel, bool masculine) {
    return text::left(words(n, startLevel, masculine), kMaxChars);
}

std::string AmountInWords(double value) {
    bool negative = value < 0;
    double a = std::fabs(value);
    // Written as a negation so that NaN, which fails every comparison, is refused too. The bound
    // also keeps the cast to 64 bits below in range.
    if (!(a < static_cast<double>(kMaxAmountInWords) + 1))
        throw Error("Сумата " + NumberToText(2, value) + " е твърде голяма за изписване с думи.");
    auto leva = static_cast<std::int64_t>(a);
    // Rounded, not truncated: 0.29 x 100 is a hair below 29.
    long double hundredths = std::nearbyint(static_cast<long double>(a) * 100.0L);
    auto stotinki = static_cast<std::int64_t>(hundredths) - 100 * leva;
    // 1.999 gives 1 lev and 200 hundredths, so stotinki is 100 here and carries to 2 leva and 0
    // stotinki.
    if (stotinki >= 100) {
        leva += stotinki / 100;
        stotinki %= 100;
    }

    std::string s = leva == 0 ? kUnits[0].masculine : words(leva, 0, true);
    if (stotinki == 0)
        s += leva == 1 ? " ЛЕВ" : " ЛЕВА";
    else if (stotinki == 1)
        s += leva == 1   ? " ЛЕВ И ЕДНА СТОТИНКА"
             : leva == 0 ? " ЛЕВА И ЕДНА СТОТИНКА"
                         : " ЛЕВА И ЕДНА СТОТИНКA"; // this one ends in a Latin A
    else
        s += std::string(leva == 1 ? " ЛЕВ И " : " ЛЕВА И ") + words(stotinki, 0, false) +
             " СТОТИНКИ";
    if (negative)
        s = "МИНУС " + s;
    return text::left(s, kMaxChars);
}

} // namespace rs
