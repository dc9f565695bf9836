#include "office/connection.h"

#include "office/engines.h"

#include "base/conversions.h"

#include <regex>

namespace rs::office {

std::string columnList(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

std::string valueText(const Value& v) {
    if (std::holds_alternative<std::int64_t>(v))
        return std::to_string(std::get<std::int64_t>(v));
    if (std::holds_alternative<double>(v))
        return NumberToText(-1, std::get<double>(v));
    if (std::holds_alternative<std::string>(v))
        return std::get<std::string>(v);
    return "NULL";
}

bool isPostgresTarget(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string maskPassword(const std::string& target) {
    if (!isPostgresTarget(target))
        return target;
    // user:PASSWORD@ in the authority, and a password=... parameter anywhere after it.
    // Up to the authority's last "@": a password may hold an "@" not percent-encoded.
    static const std::regex userInfo(R"(^(postgres(?:ql)?://[^:@/?#]*:)[^/?#]*@)");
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
