#pragma once

// The two engines' connections, made by connect().

#include "office/connection.h"

#include <string>
#include <vector>

namespace rs::office::detail {

enum class Access { Read, Write, Create };

std::unique_ptr<Connection> connectSqlite(const std::string& path, Access access);
// Throws rs::Error in a build without PostgreSQL.
std::unique_ptr<Connection> connectPostgres(const std::string& uri, Access access);

// The parts of a PostgreSQL URI that may hold its password, as the URI writes them: the
// text after the first ":" of everything up to its last "@" (userInfo), and the value of a
// parameter whose name decodes to "password" (parameter; to the end, since an "&" in it may
// be meant as part of it). Empty when there is none.
struct PasswordParts {
    std::string userInfo, parameter;
};
PasswordParts passwordParts(const std::string& uri);

// The message with each of those parts, raw and percent-decoded, replaced by "***".
std::string withoutPasswords(std::string message, const std::string& uri);

std::string percentDecoded(const std::string& text);

// "cannot open the database NAME: reason" (NAME masked).
std::string cannotOpen(const std::string& target, const std::string& reason);

} // namespace rs::office::detail
