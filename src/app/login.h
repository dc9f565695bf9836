#pragma once

// Operator login against appusers.xml.

#include "base/error.h"

#include <string>
#include <string_view>
#include <vector>

namespace rs {

// appusers.xml could not be loaded: "Грешка при четене на данните за потребителите!".
class UsersUnreadable : public Error {
public:
    UsersUnreadable();
};

// True when a data row of appusers.xml holds the code at position 0 and the password at
// position 2, both compared exactly (letter case counts) after trimming the cells of
// characters of code 32 and below. An empty code gives false without reading the file. A file
// that cannot be loaded throws UsersUnreadable.
bool CheckOperator(std::string_view code, std::string_view password);

struct LoginResult {
    bool accepted = false;
    // What the login window shows, in this order.
    std::vector<std::string> errors;
};

// The login window's check of the typed texts: both trimmed as the cells are, then
// CheckOperator. A refusal is "Грешен код или парола!", after UsersUnreadable's text when the
// file could not be read.
LoginResult LoginCheck(std::string_view codeText, std::string_view passwordText);

} // namespace rs
