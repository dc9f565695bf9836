#pragma once

// Operator login against appusers.xml.

#include <string_view>

namespace rs {

// True when a data row of appusers.xml holds the code at position 0 and the password at
// position 2, both compared exactly (letter case counts) after trimming the cells of
// characters of code 32 and below. An empty code gives false without reading the file. A file
// that cannot be loaded shows "Грешка при четене на данните за потребителите!" and gives false.
bool CheckOperator(std::string_view code, std::string_view password);

// The login window's check of the typed texts: both trimmed as the cells are, then
// CheckOperator; on false shows "Грешен код или парола!".
bool LoginCheck(std::string_view codeText, std::string_view passwordText);

} // namespace rs
