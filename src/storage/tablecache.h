#pragma once

// The last table loaded from (or saved to) each table file, with the size and a 128-bit
// digest of the file's bytes. A load still reads the whole file, so an edit by any other
// program, even one in place within a timestamp tick, is seen; only the parse is saved.
// It follows the rule of the fast paths in tablefile.h: a held table is always the one the
// full parse of the file's bytes would give.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rs {

class Table;

struct TableCacheStats {
    std::uint64_t hits = 0, misses = 0;
    std::size_t files = 0;     // tables held
    std::size_t heapBytes = 0; // their estimated heap
};

TableCacheStats tableCacheStats();
// Drops every table held (the counters stay).
void clearTableCache();

namespace detail {

// At most this many tables, and at most this much estimated heap; the least recently used
// goes first.
constexpr std::size_t kCacheFiles = 16;
constexpr std::size_t kCacheHeapBytes = std::size_t{512} << 20;

// Loads the file's table from the cache when the file holds exactly the bytes it came
// from; reads the file in pieces to tell. False when the file must be read and parsed.
bool loadUnchangedFile(Table& table, const std::string& path);

// parseTable of the file's bytes, taking the held table when the bytes are those it came
// from.
void loadThroughCache(Table& table, std::string_view bytes, const std::string& path);

// serializeTable(table) into `bytes`, which go to the file: holds a copy of the table when a
// load of them gives it back. A write that does not happen leaves the file's bytes different,
// so the copy is never used. The bytes are made from those kept for the path when the table is
// the one held there with rows added at its end (serializeAppended, whose new rows alone are
// then looked at), whole otherwise. Returns the bytes' CRC-32 (rs::crc32), taken in the pass
// that takes their digest; `held` gets the number of the table now held (0 when none), for
// keepSavedBytes.
std::uint32_t makeSaved(const std::string& path, const Table& table, std::string& bytes,
                        std::uint64_t* held);

// Gives the table that makeSaved held as `held` the bytes it made then, so that the next save
// of a table grown from it is made from them. Nothing when that table is no longer held or the
// bytes would pass the cache's bound.
void keepSavedBytes(const std::string& path, std::uint64_t held, std::string&& bytes);

// Saves that makeSaved made from kept bytes since the program started (for tests).
std::uint64_t appendedSaves();

} // namespace detail
} // namespace rs
