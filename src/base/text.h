#pragma once

// Texts in memory are UTF-8 holding only characters that Windows-1251 can represent.
// This module owns that repertoire, its letter case pairs and the conversion to bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rs::text {

// The UTF-8 text with every character outside Windows-1251 (and every malformed byte
// sequence) replaced by "?".
std::string toRepertoire(std::string_view utf8);
// The same in place; a text that needs no change is left as it is, without a copy.
void keepRepertoire(std::string& utf8);

// True when every character of the valid UTF-8 text is in Windows-1251.
bool inRepertoire(std::string_view utf8);

// Windows-1251 bytes of a repertoire text; any other character becomes "?".
std::string toCp1251(std::string_view utf8);

// UTF-8 text of Windows-1251 bytes; the one unassigned byte (0x98) becomes "?".
std::string fromCp1251(std::string_view bytes);

// Number of characters (code points), not bytes.
std::size_t length(std::string_view utf8);

// The first n characters (all of the text when it is shorter).
std::string left(std::string_view utf8, std::size_t n);

// The characters from position pos (counted in characters) on, at most n of them.
std::string mid(std::string_view utf8, std::size_t pos, std::size_t n = std::string_view::npos);

// Upper and lower case of Latin and Cyrillic letters as Windows-1251 pairs them
// (Ё/ё, Ђ/ђ, Ґ/ґ and the other Cyrillic letters of the code page included).
std::string upper(std::string_view utf8);
std::string lower(std::string_view utf8);

// Equal when the upper-case forms are equal.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The text without leading and trailing characters of code 32 or below.
std::string_view trim(std::string_view s);

// The pieces between the separators, empty ones kept: s alone when it has none, n + 1
// pieces for n separators.
std::vector<std::string_view> split(std::string_view s, char sep);

// s preceded (padLeft) or followed (padRight) by as many c as make w characters; s when it
// has w or more.
std::string padLeft(std::string_view s, int w, char c = ' ');
std::string padRight(std::string_view s, int w, char c = ' ');

// The value of a hexadecimal digit of either case; -1 for any other character.
int hexDigitValue(char c);

} // namespace rs::text
