#pragma once

// A consistency check of the seven data files: what the program would trip on later,
// found before a sale does. Changes no data file.

#include <map>
#include <string>
#include <vector>

namespace rs {

class Table;

struct Finding {
    std::string file;   // the file name, e.g. "sales.xml"
    int row = -1;       // the table row (0 the header row); -1 for the whole file
    std::string column; // the column's name, "position N" for one read by position; empty
                        // for a whole row or file
    std::string message;
    friend bool operator==(const Finding&, const Finding&) = default;
};

// Every finding in the data directory: first a change cut off by a crash and not yet
// finished (file "routesales.commit"), then file by file in the order of files::all() and each
// file's by row (the whole file first): a missing or unreadable file; a missing column; a column
// away from the position the program reads it by, or out of the order it relies on; an id that is
// not a whole number or appears twice; a number cell that does not convert (an empty one included);
// a price level outside 0 to 5; a negative stock; a sale line whose sale or article, or a sale
// whose customer, does not exist; a company file without exactly one row or without the row of id
// 1; a next invoice number at or below one already used. A file that cannot be read (one that is
// not a regular file, or a link out of the directory, included) is one finding, and the checks
// that need it are left out. Of one kind of finding in one file and column, the first 20 are
// listed and then one line (row -1) with how many more there are; a commit record set aside as
// refused is a finding of its own. Memory stays near the files' size (an empty row costs a
// pointer, whatever the counts declare).
std::vector<Finding> checkDataDirectory(const std::string& dataDir);

// As above, and hands over the tables it read and checked, by file name (a file it could not
// read is absent): a caller that uses them reads nothing again that may have changed since.
std::vector<Finding> checkDataDirectory(const std::string& dataDir,
                                        std::map<std::string, Table>& tables);

// The column findings of one of the seven files, as checkDataDirectory gives them: a missing
// column, one away from the position the program reads it by or out of the order it relies
// on. `file` is the bare file name (e.g. "sales.xml"). Empty when the program can read it.
std::vector<Finding> checkColumns(const std::string& file, const Table& table);

// `file, row R, column "C": message` (the parts that apply).
std::string findingText(const Finding& finding);

} // namespace rs
