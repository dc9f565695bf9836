#pragma once

// Every file the program writes goes through writeFile, so that a save never leaves a
// half-written or missing file, and so that tests can make a chosen write fail.

#include "base/error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rs {

// Replaces the file with the bytes (temporary file, flushed, renamed over the old one).
// Throws rs::Error when the file cannot be written; the old file then stays as it was.
void writeFile(const std::string& path, const std::string& bytes);

// A file that is larger than the reader accepts.
class FileTooLarge : public Error {
public:
    using Error::Error;
};

// The whole content of a file. Throws FileTooLarge when it holds more than maxBytes (before
// reading it), rs::Error when it cannot be read.
std::string readFile(const std::string& path, std::size_t maxBytes = SIZE_MAX);

// Replaces several files as one: each is written with writeFile; when one write fails, the
// files already replaced get their previous bytes back (a file that did not exist is
// removed) and the error is thrown on.
struct FileWrite {
    std::string path;
    std::string bytes;
};
void writeFilesTogether(const std::vector<FileWrite>& writes);

namespace testing {
// Makes the n-th following call of writeFile (1 = the next) throw rs::Error without
// touching the file; 0 turns it off. Restoring writes after a failure are never failed.
void failNthWrite(int n);
// writeFile calls since the last failNthWrite.
int writeCount();
} // namespace testing

} // namespace rs
