#include "office/connection.h"

#include "office/engines.h"

#include <regex>

namespace rs::office {

bool isPostgresTarget(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string maskPassword(const std::string& target) {
    if (!isPostgresTarget(target))
        return target;
    // user:PASSWORD@ in the authority, and a password=... parameter anywhere after it.
    static const std::regex userInfo(R"(^(postgres(?:ql)?://[^:@/?#]*:)[^@/?#]*@)");
    static const std::regex param(R"(([?&]password=)[^&#]*)", std::regex::icase);
    std::string out = std::regex_replace(target, userInfo, "$1***@");
    return std::regex_replace(out, param, "$1***");
}

std::unique_ptr<Connection> connect(const std::string& target, bool create) {
    if (isPostgresTarget(target))
        return detail::connectPostgres(target);
    return detail::connectSqlite(target, create);
}

} // namespace rs::office
