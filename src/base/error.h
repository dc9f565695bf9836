#pragma once

#include "base/paths.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace rs {

// Every error that core code raises; what() is the text the user sees.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that is not a number in the required form.
class ConversionError : public Error {
public:
    using Error::Error;
};

// A fault the user puts right himself (a wrong entry, an unknown code, a refused delete): the
// window shows it in the error box and goes on, where any other Error ends the action in the
// general error display.
class Refusal : public Error {
public:
    using Error::Error;
};

// A cell, row or column index outside the table.
class RangeError : public Error {
public:
    using Error::Error;
};

// A name that stands for something other than a regular file: "PATH" is KIND, not a file.
class NotRegularFile : public Error {
public:
    NotRegularFile(std::string path, std::string kind)
        : Error(quotedPath(path) + " is " + kind + ", not a file"), path_(std::move(path)),
          kind_(std::move(kind)) {}
    const std::string& path() const { return path_; }
    // "a directory", "a FIFO", "a device", "a socket", "a symbolic link" or "a special file".
    const std::string& kind() const { return kind_; }

private:
    std::string path_, kind_;
};

// A file that is not what it must be, in a text that names it already: callers that would
// name the file look at path(), never at the text.
class FileError : public Error {
public:
    enum class Kind {
        Malformed,   // not a document of its format: the text says where and why
        TooLarge,    // more bytes, or a larger table, than its format allows
        OutOfMemory, // memory ran out while it was read
        NotAFile,    // a directory, FIFO, device or socket
    };
    FileError(std::string path, Kind kind, const std::string& message)
        : Error(message), path_(std::move(path)), kind_(kind) {}
    const std::string& path() const { return path_; }
    Kind kind() const { return kind_; }

private:
    std::string path_;
    Kind kind_;
};

} // namespace rs
