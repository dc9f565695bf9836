#pragma once

// The CRC-32 that the commit record, the table cache and the fiscal journal's file ids share.

#include <cstdint>
#include <string_view>

namespace rs {

// The CRC-32 (as zlib's) of the bytes; given the CRC of what came before them, that of the
// whole: crc32(b, crc32(a)) == crc32(a + b).
std::uint32_t crc32(std::string_view bytes, std::uint32_t previous = 0);

} // namespace rs
