/*
 * Checks a typed code and password against the users table. LoginCheck trims the typed texts,
 * CheckOperator loads the table anew and searches it, and the result or the load failure becomes
 * messages for the window.
 */
#include "app/login.h"

#include "base/text.h"
#include "storage/datafiles.h"
#include "storage/tables.h"

#include <exception>

namespace rs {

UsersUnreadable::UsersUnreadable() : Error("Грешка при четене на данните за потребителите!") {}

bool CheckOperator(std::string_view code, std::string_view password) {
    if (code.empty())
        return false;
    Table users;
    try {
        LoadTable(users, dataFile(files::kAppUsers));
    } catch (const std::exception&) {
        throw UsersUnreadable();
    }
    // Row 0 is skipped, so a table of one row accepts nobody.
    for (int row = 1; row < users.rowCount(); ++row)
        if (text::trim(users.cell(0, row)) == code && text::trim(users.cell(2, row)) == password)
            return true;
    return false;
}

LoginResult LoginCheck(std::string_view codeText, std::string_view passwordText) {
    LoginResult result;
    try {
        result.accepted = CheckOperator(text::trim(codeText), text::trim(passwordText));
    } catch (const UsersUnreadable& e) {
        result.errors.emplace_back(e.what());
    }
    // Also reached after a failed load, where accepted is still false: errors then holds two
    // texts.
    if (!result.accepted)
        result.errors.emplace_back("Грешен код или парола!");
    return result;
}

} // namespace rs
