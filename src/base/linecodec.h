#pragma once

// The small text forms of our own files (the commit record, the fiscal print-job journal, the
// fiscal simulator's memory): lines of numbers and fields, free texts in hex, a CRC-32 seal.
// Every reader takes what the writers make and answers nullopt or false on anything else; none
// throws, so each file's reader says in its own words that its file is damaged.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rs::codec {

// Two lower-case hex digits a byte: "A\n" gives "410a".
std::string hex(std::string_view bytes);
// The bytes of an even run of lower-case hex digits ("" included); nullopt for anything else.
std::optional<std::string> unhex(std::string_view digits);

// A free text as one word that holds no space and is never empty: "x" and its hex ("" gives
// "x", "A" gives "x41").
std::string word(std::string_view text);
// The text of a word that word() made; nullopt for anything else.
std::optional<std::string> unword(std::string_view w);

// Eight lower-case hex digits: 0xDEADBEEF gives "deadbeef".
std::string hex32(std::uint32_t v);

// The whole text as a decimal number of at most max; nullopt for an empty text, a sign, a
// blank or any other character, and for a larger value.
std::optional<std::uint64_t> decimal(std::string_view s,
                                     std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
// The whole text as a decimal number with an optional "-"; nullopt as decimal() and beyond
// the 64-bit range.
std::optional<std::int64_t> signedDecimal(std::string_view s);

// The words of a line between single spaces, empty ones kept but for one space at its end,
// which is let pass: "a b " gives {"a", "b"}, "" gives none.
std::vector<std::string_view> words(std::string_view line);

// Appends "<size> <bytes>\n": a field that may hold any byte, line breaks and spaces too.
void appendField(std::string& out, std::string_view bytes);

// The body followed by its seal "end <hex32 of the body's CRC-32>\n".
std::string sealed(std::string body);
// The body of bytes that sealed() made; nullopt when the seal is missing or does not match
// (bytes cut short or altered).
std::optional<std::string_view> unsealed(std::string_view bytes);

// Reads a text from its start, one piece after another; a take that fails returns false and
// leaves the position somewhere inside what it tried.
class Reader {
public:
    explicit Reader(std::string_view bytes) : s_(bytes) {}

    // The exact text.
    bool literal(std::string_view text);
    // The longest run of decimal digits (at least one) as a number that fits.
    bool decimal(std::uint64_t& v);
    // Eight lower-case hex digits, as hex32() writes them.
    bool hex32(std::uint32_t& v);
    // A field that appendField() wrote.
    bool field(std::string& out);

    std::size_t pos() const { return pos_; }
    bool atEnd() const { return pos_ == s_.size(); }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

} // namespace rs::codec
