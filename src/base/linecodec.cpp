/*
 * Turns bytes and numbers into a strict text form and back, so that a damaged file is noticed and
 * not misread. Free functions handle whole texts, while Reader walks through one with a position
 * that moves past each piece taken. unsealed uses a Reader on the seal that sealed appended, and
 * both compute the checksum over the body alone. The view that unsealed returns and the one a
 * Reader holds point into the caller's bytes, which must outlive them.
 */
#include "base/linecodec.h"

#include "base/checksum.h"
#include "base/text.h"

#include <charconv>

namespace rs::codec {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// Lower case only: the writers never make another, so another is not one of our files.
int lowerHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

constexpr std::string_view kSeal = "end ";
// The seal is 4 + 8 + 1 = 13 bytes whatever the body's length, which lets unsealed find it from
// the end.
constexpr std::size_t kSealSize = kSeal.size() + 8 + 1;

} // namespace

std::string hex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

std::optional<std::string> unhex(std::string_view digits) {
    if (digits.size() % 2)
        return std::nullopt;
    std::string out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int hi = lowerHexDigit(digits[i]), lo = lowerHexDigit(digits[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string word(std::string_view text) {
    // Appended, not "x" + hex(text): GCC 12's -Wrestrict misreads that in an optimised build.
    std::string out(1, 'x');
    out += hex(text);
    return out;
}

std::optional<std::string> unword(std::string_view w) {
    if (w.empty() || w[0] != 'x')
        return std::nullopt;
    return unhex(w.substr(1));
}

std::string hex32(std::uint32_t v) {
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, v >>= 4)
        s[static_cast<std::size_t>(i)] = kDigits[v & 0xF];
    return s;
}

std::optional<std::uint64_t> decimal(std::string_view s, std::uint64_t max) {
    std::uint64_t v = 0;
    // from_chars skips no blanks and takes no plus sign, reports overflow in ec, and stops at the
    // first foreign character, so end tells whether the whole text was used: "12a" stops at the a
    // and is refused.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v > max)
        return std::nullopt;
    return v;
}

std::optional<std::int64_t> signedDecimal(std::string_view s) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::vector<std::string_view> words(std::string_view line) {
    auto out = text::split(line, ' ');
    // Splitting must give at least one piece, even for an empty line, as back() needs one.
    if (out.back().empty())
        out.pop_back();
    return out;
}

void appendField(std::string& out, std::string_view bytes) {
    out += std::to_string(bytes.size());
    out += ' ';
    out += bytes;
    out += '\n';
}

std::string sealed(std::string body) {
    // The sum is taken before the seal is added, since body is extended in place.
    const std::uint32_t sum = crc32(body);
    body += kSeal;
    body += hex32(sum);
    body += '\n';
    return body;
}

std::optional<std::string_view> unsealed(std::string_view bytes) {
    if (bytes.size() < kSealSize)
        return std::nullopt;
    // Counted from the end, so a body that itself holds "end " is still cut at the right place.
    const std::string_view body = bytes.substr(0, bytes.size() - kSealSize);
    Reader seal(bytes.substr(body.size()));
    std::uint32_t sum = 0;
    if (!seal.literal(kSeal) || !seal.hex32(sum) || !seal.literal("\n") || sum != crc32(body))
        return std::nullopt;
    return body;
}

bool Reader::literal(std::string_view text) {
    if (s_.substr(pos_, text.size()) != text)
        return false;
    pos_ += text.size();
    return true;
}

bool Reader::decimal(std::uint64_t& v) {
    const char* b = s_.data() + pos_;
    auto [p, ec] = std::from_chars(b, s_.data() + s_.size(), v);
    if (ec != std::errc() || p == b)
        return false;
    pos_ += static_cast<std::size_t>(p - b);
    return true;
}

bool Reader::hex32(std::uint32_t& v) {
    // pos_ is at most the size, so the subtraction cannot wrap.
    if (s_.size() - pos_ < 8)
        return false;
    v = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const int d = lowerHexDigit(s_[pos_ + i]);
        if (d < 0)
            return false;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    pos_ += 8;
    return true;
}

bool Reader::field(std::string& out) {
    std::uint64_t n = 0;
    // The stated size is held against the bytes left before anything is cut: "3 a\nb\n" takes the
    // three bytes a, line break and b, then wants the closing break.
    if (!decimal(n) || !literal(" ") || n > s_.size() - pos_)
        return false;
    out.assign(s_.substr(pos_, static_cast<std::size_t>(n)));
    pos_ += static_cast<std::size_t>(n);
    return literal("\n");
}

} // namespace rs::codec
