#pragma once

// The quick reader of the table file's own layout: the exact bytes that serializeTable
// writes. Expat spends most of a big load registering the numbered element names; a file
// of our own form needs none of that. Every other document goes to the full parse.
// It follows the rule of the fast paths in tablefile.h: the full parse's table or none.

#include <cstdint>
#include <string_view>

namespace rs {

class Table;

namespace detail {

// Loads the bytes into the table when they are exactly of the saver's form and the table's
// save flags take design and content; the table is then what the full parse would make of
// them. False otherwise, with the table untouched.
bool parseOwnForm(Table& table, std::string_view bytes);

// parseOwnForm's reading of the bytes, keeping of the cells those of row 0 alone: for a
// caller that needs to know only that the bytes load and what their columns are. True when
// the quick reader takes them, the table then as parseOwnForm makes it but for the cells
// below row 0, which are empty; false otherwise, with the table untouched.
bool parseOwnFormHeader(Table& table, std::string_view bytes);

// Loads that went through parseOwnForm since the program started (for tests).
std::uint64_t ownFormLoads();

// Turns parseOwnForm off (it then declines every document), so that the fuzz target can
// set the full parse's table beside the quick one.
void setOwnFormEnabled(bool on);

// True when loading the saved bytes of the table gives this very table back (its save
// flags aside), so that a copy of it can stand for the file.
bool loadsBackUnchanged(const Table& table);

// The heap a table holds, estimated closely enough to bound a cache.
std::size_t tableHeapBytes(const Table& table);

// Both of the above in one walk over the cells; heapBytes is 0 when loadsBack is false.
struct CacheFacts {
    bool loadsBack = false;
    std::size_t heapBytes = 0;
    long long cells = 0; // the cells that hold text; 0 when loadsBack is false
};
CacheFacts cacheFacts(const Table& table);

// cacheFacts(table) for a table that is `base` with rows added at its end (the base's rows
// holding the same cells), from the base's facts and the new rows alone. The heap is exact
// when those rows are the base's own, shared.
CacheFacts cacheFactsGrown(const Table& base, const CacheFacts& baseFacts, const Table& table);

// cacheFacts(table) for a table that is `base` with some cells written and rows maybe added at
// its end (same columns), from the base's facts and the rows that differ from the base's alone:
// a row the two tables share is passed over. The heap is exact when the unchanged rows are the
// base's own, shared. cacheFacts(table) when the table has fewer rows or other columns.
CacheFacts cacheFactsChanged(const Table& base, const CacheFacts& baseFacts, const Table& table);

} // namespace detail
} // namespace rs
