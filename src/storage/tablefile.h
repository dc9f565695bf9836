#pragma once

// The table file: one table saved as an XML document of fixed layout. Save writes the
// bytes exactly; load reads any well-formed XML 1.0 document of that layout.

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
// directory, otherwise as parseTable.
void LoadTableFromFile(Table& table, const std::string& path);

} // namespace rs
