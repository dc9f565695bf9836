/*
 * Keeps the program and data directories in two globals that setAppDir sets together, so that they
 * agree, and quotes paths for messages.
 */
#include "base/paths.h"

namespace rs {
namespace {
std::string gAppDir;
std::string gDataDir;
} // namespace

const std::string& appDir() {
    return gAppDir;
}

const std::string& dataDir() {
    return gDataDir;
}

char pathSeparator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

void setAppDir(const std::string& dir) {
    gAppDir = dir;
    // A forward slash is accepted on Windows too. Where '/' is the separator, "/opt/rs" gives
    // "/opt/rs/" and "/opt/rs/data/".
    if (gAppDir.empty() || (gAppDir.back() != '/' && gAppDir.back() != pathSeparator()))
        gAppDir += pathSeparator();
    gDataDir = gAppDir + "data" + pathSeparator();
}

std::string quotedPath(std::string_view path) {
    // Appended, not "'" + ...: GCC 12's -Wrestrict misreads that in an optimised build.
    std::string out;
    out.reserve(path.size() + 2);
    out += '\'';
    out += path;
    out += '\'';
    return out;
}

} // namespace rs
