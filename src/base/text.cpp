/*
 * Converts between UTF-8 and Windows-1251 and does character-based work (case, cutting, padding)
 * on UTF-8 strings. Conversions and case mapping take a text apart with decode, pass each code
 * point through a table or case rule, and write bytes directly or through append. Counting and
 * cutting skip decoding and look only at which bytes begin a character, while trimming and
 * splitting work on plain bytes. The functions share no mutable state, so they can be called in
 * any order.
 */
#include "base/text.h"

#include <array>
#include <cstdint>

namespace rs::text {
namespace detail {

// Unicode code points of the Windows-1251 bytes 0x80..0xBF; 0 marks the unassigned 0x98.
// 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<char32_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

// Lies above the last code point, U+10FFFF, so no decoded character can equal it. Callers that
// write output must test for it first, because append would encode it as if it were a character.
constexpr char32_t kBad = 0xFFFFFFFF;

// Windows-1251 byte of a code point, or -1 when the code page lacks it.
int toByte(char32_t cp) {
    if (cp < 0x80)
        return static_cast<int>(cp);
    // The main Cyrillic block is contiguous in both encodings, so an offset is enough: U+0430
    // gives 0x20 + 0xC0 = 0xE0.
    if (cp >= 0x0410 && cp <= 0x044F)
        return static_cast<int>(cp - 0x0410 + 0xC0);
    // The rest have no arithmetic relation and are searched for: U+20AC stands at index 8 and
    // gives 0x88.
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp && cp != 0)
            return static_cast<int>(0x80 + i);
    return -1;
}

// The unassigned byte comes back as 0, the same as a real NUL byte, so the caller has to tell the
// two apart by looking at the byte.
char32_t fromByte(unsigned char b) {
    if (b < 0x80)
        return b;
    if (b >= 0xC0)
        return 0x0410 + (b - 0xC0u);
    return kHigh[b - 0x80u];
}

// Decodes one UTF-8 sequence at s[i], advancing i; kBad for a malformed sequence.
char32_t decode(std::string_view s, std::size_t& i) {
    // Needs i < s.size(). The first byte is consumed whatever follows, so loops over decode always
    // advance, even on malformed input.
    auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80)
        return b0;
    int extra;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1Fu;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0Fu;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07u;
    } else {
        return kBad;
    }
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks a sequence is not consumed and starts the next character: E2 82 41
        // gives one kBad, then "A".
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return kBad;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3Fu);
    }
    // The smallest code point that needs this many continuation bytes. Longer encodings are
    // refused: C0 80 decodes to 0, which is below 0x80. Surrogates and values above U+10FFFF are
    // refused as well.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kBad;
    return cp;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t upperOf(char32_t cp) {
    if (cp >= 'a' && cp <= 'z')
        return cp - 32;
    if (cp >= 0x0430 && cp <= 0x044F)
        return cp - 0x20;
    // These letters lie 0x50 from their capitals, not 0x20: U+0451 becomes U+0401.
    if (cp >= 0x0450 && cp <= 0x045F)
        return cp - 0x50;
    if (cp == 0x0491)
        return 0x0490;
    return cp;
}

char32_t lowerOf(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z')
        return cp + 32;
    if (cp >= 0x0410 && cp <= 0x042F)
        return cp + 0x20;
    if (cp >= 0x0400 && cp <= 0x040F)
        return cp + 0x50;
    if (cp == 0x0490)
        return 0x0491;
    return cp;
}

// Gives one "?" for each malformed sequence, so f never receives kBad.
template <typename F> std::string mapChars(std::string_view s, F f) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = decode(s, i);
        append(out, cp == kBad ? char32_t('?') : f(cp));
    }
    return out;
}

} // namespace detail

namespace {
bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}
} // namespace

std::string toRepertoire(std::string_view utf8) {
    // Fast path: ASCII texts are the common case on load.
    if (isAscii(utf8))
        return std::string(utf8);
    // The byte value serves only as a test of membership; the code point itself is kept, so the
    // result is still UTF-8.
    return detail::mapChars(
        utf8, [](char32_t cp) { return detail::toByte(cp) < 0 ? char32_t('?') : cp; });
}

void keepRepertoire(std::string& utf8) {
    if (!isAscii(utf8))
        utf8 = toRepertoire(std::string_view(utf8));
}

bool inRepertoire(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = detail::decode(utf8, i);
        if (cp == detail::kBad || detail::toByte(cp) < 0)
            return false;
    }
    return true;
}

std::string toCp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = detail::decode(utf8, i);
        int b = cp == detail::kBad ? -1 : detail::toByte(cp);
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

std::string fromCp1251(std::string_view bytes) {
    std::string out;
    // Two bytes per character is only an estimate: U+20AC and others from 0x800 up take three, and
    // the string then grows.
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        char32_t cp = detail::fromByte(static_cast<unsigned char>(c));
        // A zero code point from a nonzero byte marks the unassigned one; a real NUL byte passes
        // through.
        detail::append(out, cp == 0 && c != 0 ? char32_t('?') : cp);
    }
    return out;
}

// Counts the bytes that are not continuation bytes (10xxxxxx). Nothing is validated, so stray
// continuation bytes in malformed text are not counted.
std::size_t length(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

namespace {
// Byte offset of character position pos (the size when the text is shorter).
std::size_t offsetOf(std::string_view utf8, std::size_t pos) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            // Returns only at the first byte of a character, so a cut here never splits a
            // sequence. With two Cyrillic letters before "1", position 2 gives offset 4.
            if (n == pos)
                return i;
            ++n;
        }
    }
    return utf8.size();
}
} // namespace

std::string left(std::string_view utf8, std::size_t n) {
    return std::string(utf8.substr(0, offsetOf(utf8, n)));
}

// The second offset is measured within the remainder, so n counts from pos. A pos beyond the end
// yields an empty text, since offsetOf never exceeds the size.
std::string mid(std::string_view utf8, std::size_t pos, std::size_t n) {
    std::size_t from = offsetOf(utf8, pos);
    std::string_view rest = utf8.substr(from);
    if (n == std::string_view::npos)
        return std::string(rest);
    return std::string(rest.substr(0, offsetOf(rest, n)));
}

std::string upper(std::string_view utf8) {
    return detail::mapChars(utf8, detail::upperOf);
}

std::string lower(std::string_view utf8) {
    return detail::mapChars(utf8, detail::lowerOf);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = detail::decode(a, i), y = detail::decode(b, j);
        // kBad has no case pair and stays as it is, so two malformed sequences compare equal even
        // when their bytes differ.
        if (detail::upperOf(x) != detail::upperOf(y))
            return false;
    }
    // Both texts must be used up, otherwise "ab" would equal "abc".
    return i == a.size() && j == b.size();
}

std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and Cyrillic
    // letters would be trimmed away. The result is a view into s and lives no longer than its
    // buffer.
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

// The pieces are views into s, so its buffer must outlive them. "a;;b" split at ";" gives "a", an
// empty piece and "b".
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0;;) {
        const std::size_t j = s.find(sep, i);
        if (j == std::string_view::npos) {
            out.push_back(s.substr(i));
            return out;
        }
        out.push_back(s.substr(i, j - i));
        // After a trailing separator i equals s.size(), which substr accepts, giving the final
        // empty piece.
        i = j + 1;
    }
}

std::string padLeft(std::string_view s, int w, char c) {
    // 64 bits, so that no width minus a length can overflow.
    const auto n = static_cast<std::int64_t>(length(s));
    // Width is counted in characters: two Cyrillic letters (four bytes) padded to 5 get three fill
    // characters. A zero or negative w returns the text unchanged.
    if (n >= w)
        return std::string(s);
    return std::string(static_cast<std::size_t>(w - n), c) + std::string(s);
}

std::string padRight(std::string_view s, int w, char c) {
    const auto n = static_cast<std::int64_t>(length(s));
    std::string out(s);
    if (n < w)
        out.append(static_cast<std::size_t>(w - n), c);
    return out;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace rs::text
