#include "app/login.h"

#include "base/text.h"
#include "base/utils.h"
#include "storage/datafiles.h"
#include "storage/tables.h"

#include <exception>

namespace rs {

bool CheckOperator(std::string_view code, std::string_view password) {
    if (code.empty())
        return false;
    Table users;
    try {
        LoadTable(users, dataFile(files::kAppUsers));
    } catch (const std::exception&) {
        ShowError("Грешка при четене на данните за потребителите!");
        return false;
    }
    for (int row = 1; row < users.rowCount(); ++row)
        if (text::trim(users.cell(0, row)) == code && text::trim(users.cell(2, row)) == password)
            return true;
    return false;
}

bool LoginCheck(std::string_view codeText, std::string_view passwordText) {
    if (CheckOperator(text::trim(codeText), text::trim(passwordText)))
        return true;
    ShowError("Грешен код или парола!");
    return false;
}

} // namespace rs
