#pragma once

#include <string>

namespace rs {

// The directory of the program file, ending with a path separator; empty until fixed.
const std::string& appDir();
// appDir() + "data" + separator; all table files live here.
const std::string& dataDir();
// Fixes both from the program file's directory (a trailing separator is added if missing).
void setAppDir(const std::string& dir);

// The path separator of this platform.
char pathSeparator();

} // namespace rs
