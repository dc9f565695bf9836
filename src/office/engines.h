#pragma once

// The two engines' connections, made by connect().

#include "office/connection.h"

namespace rs::office::detail {

std::unique_ptr<Connection> connectSqlite(const std::string& path, bool create);
// Throws rs::Error in a build without PostgreSQL.
std::unique_ptr<Connection> connectPostgres(const std::string& uri);

// "cannot open the database NAME: reason" (NAME masked).
std::string cannotOpen(const std::string& target, const std::string& reason);

} // namespace rs::office::detail
