#pragma once

// Every file the program writes goes through writeFile, so that a save never leaves a
// half-written or missing file, and so that tests can make a chosen write fail.

#include "base/error.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rs {

// Replaces the file with the bytes (a unique temporary file, flushed, renamed over the old
// one) under the directory's lock (commit.h). The file keeps its mode; a symlink keeps
// pointing at its target, which is what gets replaced. Throws rs::Error when the file
// cannot be written, DataInUse when another program is changing the directory; the old
// file then stays as it was.
void writeFile(const std::string& path, const std::string& bytes);

// A file that is larger than the reader accepts.
class FileTooLarge : public Error {
public:
    using Error::Error;
};

// The whole content of a file. Throws FileTooLarge when it holds more than maxBytes (before
// reading it), rs::Error "Cannot open file "PATH"" when it cannot be opened, "... is a
// directory, not a file" for a directory, "Cannot read file "PATH"" otherwise.
std::string readFile(const std::string& path, std::size_t maxBytes = SIZE_MAX);

// Replaces several files as one, even across a crash: each new file is written and flushed
// under a unique temporary name, then a commit record naming them is written, then all are
// renamed and the record removed, all under the lock of the first file's directory. A
// crash before the record leaves the old files; after it, recoverDirectory (at the next
// start, or at the next change here) finishes the renames. A write failure leaves the old
// files. A rename failure gives the files already replaced their previous bytes back (a
// file that did not exist is removed); the error then also names each file that could not
// be restored. Throws rs::Error, or DataInUse when another program is changing the data.
struct FileWrite {
    std::string path;
    std::string bytes;
};
void writeFilesTogether(const std::vector<FileWrite>& writes);

namespace testing {
// Makes the n-th following file write (1 = the next; writeFile writes one, writeFilesTogether
// one per file) throw rs::Error before it touches the file; 0 turns it off. Restoring
// writes after a failure are never failed by this.
void failNthWrite(int n);
// File writes since the last failNthWrite.
int writeCount();
// Makes the n-th following rename of a new file over its target fail; 0 turns it off.
void failNthRename(int n);
// Makes every restoring write after a failed rename fail while on.
void failRestores(bool on);
// Keeps the previous files by their bytes instead of by links while on, as on a file system
// without hard links.
void withoutLinks(bool on);
// Called with the name of each step of writeFilesTogether once it is done ("temp 1",
// "record", "rename 2", "done"); a crash test ends the process there. Empty turns it off.
void setStepHook(std::function<void(const std::string& step)> hook);
} // namespace testing

} // namespace rs
