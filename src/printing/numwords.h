#pragma once

// Money amounts in Bulgarian words, in capital letters, for the invoice's "словом:" line.

#include <cstdint>
#include <string>

namespace rs {

// The words of n without currency; the empty text for n <= 0. startLevel picks the largest
// scale to try: 0 billions, 1 millions, 2 thousands, 3 hundreds, 4 tens (values outside 0..4
// are clamped; a start at the tens with n of 100 or more starts at the hundreds). masculine
// chooses ЕДИН/ДВА over ЕДНА/ДВЕ. Counts of 1000 billions and more are spelled in the same
// words (ХИЛЯДА МИЛИАРДА). At most 255 characters.
std::string NumberWords(std::int64_t n, int startLevel, bool masculine);

// The largest integer part that AmountInWords spells: its words always fit in 255 characters.
inline constexpr std::int64_t kMaxAmountInWords = 999'999'999'999'999;

// The leva in words with ЛЕВ/ЛЕВА, then "И" and the stotinki with their word when there are
// any, "МИНУС " in front of a negative amount; at most 255 characters. The stotinki are the
// hundredths rounded to nearest (ties to even); 100 of them carry into the leva. Throws
// rs::Error when the integer part is above kMaxAmountInWords (or the value is not finite).
std::string AmountInWords(double value);

} // namespace rs
