#pragma once

#include <stdexcept>
#include <string>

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

// A cell, row or column index outside the table.
class RangeError : public Error {
public:
    using Error::Error;
};

} // namespace rs
