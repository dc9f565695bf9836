#pragma once

// The last table loaded from (or saved to) each table file, with the size and a 128-bit
// digest of the file's bytes (or the bytes themselves, kept from a save; or neither, for a
// load whose stamp was settled: a later stamp then tells, or the file is parsed again). A load
// looks at the file's stamp first (platform::fileStamp: identity, size, modification and change
// times): when it is the one taken right after this program wrote the file, or one taken at
// a load when the file's last change lay seconds back, the held table is taken without
// reading the file. Every other load reads the whole file and compares its bytes, so that
// an edit in place, even one that sets the modification time back, is seen.
// What a stamp cannot see: another program's edit in place that keeps the size and falls
// within the same tick of the file system's change time as this program's own write. Linux
// (6.13 on, on ext4, XFS, Btrfs and tmpfs) gives a change after a look a finer time, so
// there none is missed; elsewhere the tick is a few milliseconds (Linux) or one timer tick
// (Windows). A rename over the file, as every program that saves safely does, is always seen.
// It follows the rule of the fast paths in tablefile.h: a held table is always the one the
// full parse of the file's bytes would give.

#include "base/platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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
// from. `stamp`, the file's stamp taken before the bytes were read, is kept with the table
// when the file's last change lay seconds back then (platform::settledStamp).
void loadThroughCache(Table& table, std::string_view bytes, const std::string& path,
                      const std::optional<platform::FileStamp>& stamp = std::nullopt);

// serializeTable(table) into `bytes`, which go to the file: holds a copy of the table when a
// load of them gives it back. A write that does not happen leaves the file's bytes different,
// so the copy is never used. The bytes are made from those kept for the path when the table is
// the one held there with rows added at its end (serializeAppended, whose new rows alone are
// then looked at), whole otherwise. Returns the bytes' CRC-32 (rs::crc32), taken while they
// are made; `held` gets the number of the table now held (0 when none), for
// keepSavedBytes.
std::uint32_t makeSaved(const std::string& path, const Table& table, std::string& bytes,
                        std::uint64_t* held);

// Gives the table that makeSaved held as `held` the bytes it made then, so that the next save
// of a table grown from it is made from them. When that table is no longer held, nothing;
// when the bytes would pass the cache's bound, only their digest is kept.
void keepSavedBytes(const std::string& path, std::uint64_t held, std::string&& bytes);

// Takes the file's stamp as the one of the bytes that makeSaved made for the table held as
// `held`, once they are written: a load then takes the table without reading the file while
// the stamp stays the same. Nothing when that table is no longer held. Never fails.
void stampSaved(const std::string& path, std::uint64_t held);

// MaxId (tables.h) of a table loaded from the path, from the largest id kept with the table held
// for it: a row the table shares with the held one is read once, and the largest id goes on with
// the table that a save of it grown by rows holds next. `ids(from, to)` gives the largest id of the
// table's rows from..to-1 (0 for none) and throws as MaxId; a table that is not the held one,
// whole or with rows added at its end, has all of its rows read.
int maxIdThroughCache(const std::string& path, const Table& table,
                      const std::function<int(int from, int to)>& ids);

// Saves that makeSaved made from kept bytes since the program started (for tests).
std::uint64_t appendedSaves();

// Loads that took the held table on the file's stamp alone, since the program started (for
// tests).
std::uint64_t stampedLoads();

} // namespace detail
} // namespace rs
