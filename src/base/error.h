#pragma once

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
    NotRegularFile(const std::string& path, std::string kind)
        : Error("\"" + path + "\" is " + kind + ", not a file"), kind_(std::move(kind)) {}
    // "a directory", "a FIFO", "a device", "a socket", "a symbolic link" or "a special file".
    const std::string& kind() const { return kind_; }

private:
    std::string kind_;
};

} // namespace rs
