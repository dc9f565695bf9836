#pragma once

// The table file: one table saved as an XML document of fixed layout. Save writes the
// bytes exactly; load reads any well-formed XML 1.0 document of that layout.
//
// The plain paths define the format: the full parse (Expat, then the load steps of
// parseTable) and the plain walk of the writer (the cells column by column through the
// attribute writer). Every fast path must give exactly what the plain path gives, for any
// input, or step aside and let the plain path run:
// - the quick reader (tablefast.h): the full parse's table, or it declines the bytes;
// - the table cache (tablecache.h): the table that the full parse of the file's present
//   bytes gives, and the same failure when they do not load;
// - the two-pass cell writer: the plain walk's bytes, to the byte;
// - the append writer (serializeAppended, serializeChanged): a table's bytes made from those of
//   the table it grew from by rows added at its end, or of the one it was before some cells
//   were rewritten, the two-pass writer's bytes to the byte.
// setOwnFormEnabled, setTwoPassWriterEnabled and setAppendWriterEnabled turn them off, and a load
// of bytes (parseTable) never sees the cache. The tests FastPaths.* replay fuzz/seeds through
// both sides of each; the fuzz target sets the reader and the writer beside their plain
// paths, and checks the cache's condition (loadsBackUnchanged), on whatever it makes up. A
// new fast path gets a switch and a place in both.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rs {

class Table;

// The bytes of the table's file: UTF-8 without BOM, CR LF line breaks, two-space indent.
std::string serializeTable(const Table& table);

// Writes the table's file through writeFile (never a half-written or missing file).
// Throws rs::Error when the file cannot be written.
void SaveTableToFile(const Table& table, const std::string& path);

// Replaces the table's dimensions, attributes and cells by those of the document bytes.
// `location` names the document in error messages. Throws rs::Error with the texts
// "In '%s' (line %d pos %d): %s" (not well-formed; "Encoding '%s' is not supported" as its
// reason for a declared encoding other than UTF-8, UTF-16 and ISO-8859-1),
// "XML file has wrong root element name", "Not a valid grid file"; and, for a file from
// elsewhere, when the document is over 256 MiB, holds over 4,000,000 numbered entries,
// nests elements more than 256 deep, declares more than 16,384 columns, 1,000,000 rows or
// 4,000,000 cells, or when entity references make its texts more than twice its size (a
// reason "In '%s' (line %d pos %d): ..." or "In '%s': ..."); "In '%s': there is not enough
// memory to load it" when memory runs out. The table is then unchanged. Peak memory for a
// document of n bytes stays within a fixed multiple of n (measured in bench/).
void parseTable(Table& table, std::string_view bytes, const std::string& location);

// Loads the file into the table: "Grid file doesn't exists" when there is no such file,
// "In '%s': it is a directory, not a table file" for a directory (likewise at once for a
// FIFO, device or socket: nothing waits), as dataFileTarget for a link out of the file's
// directory, otherwise as parseTable. With CacheUse::Pass the table cache gives what it holds
// of the file unchanged, but a file parsed is not held: for a table read once and then
// reshaped, whose rows are then its own.
enum class CacheUse { Hold, Pass };
void LoadTableFromFile(Table& table, const std::string& path, CacheUse use = CacheUse::Hold);

namespace detail {

// Turns the two-pass cell writer off (on at the start): serializeTable then writes the
// cells by the plain walk, so that tests can set the two side by side.
void setTwoPassWriterEnabled(bool on);

// Turns the append writer off (on at the start; off too while the two-pass writer is off).
void setAppendWriterEnabled(bool on);

// serializeTable(table) when the table is `base` with rows added at its end (same columns, the
// base's rows holding the same cells; attributes may differ) and both hold two or more cells,
// made from the base's bytes, which must be serializeTable(base): they are copied, each
// entry renumbered, with the new rows' entries put in at the end of their columns. nullopt
// otherwise, or when the bytes are not laid out so; the caller then writes it whole.
// `progress`, when given, is called now and then with the bytes made so far, so that they can
// be read while they are in the processor's cache; they do not change afterwards.
std::optional<std::string>
serializeAppended(const Table& base, std::string_view baseBytes, const Table& table,
                  const std::function<void(std::string_view made)>& progress = {});

// serializeTable(table) when the table is `base` with some cells rewritten (same size, no cell
// emptied or filled) and both hold two or more cells, made from the base's bytes, which must be
// serializeTable(base): they are copied, the rewritten cells' entries made anew. nullopt
// otherwise, or when the bytes are not laid out so. Under the append writer's switch.
std::optional<std::string> serializeChanged(const Table& base, std::string_view baseBytes,
                                            const Table& table);

// serializeAppended made in the base's own bytes, which `baseBytes` holds and which become the
// table's: no second buffer to fill. nullopt as serializeAppended; the base's bytes are then
// gone.
std::optional<std::string>
serializeAppendedInPlace(const Table& base, std::string&& baseBytes, const Table& table,
                         const std::function<void(std::string_view made)>& progress = {});

} // namespace detail

} // namespace rs
