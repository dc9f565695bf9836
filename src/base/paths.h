#pragma once

#include <string>
#include <string_view>

namespace rs {

// The directory of the program file, ending with a path separator; empty until fixed.
const std::string& appDir();
// appDir() + "data" + separator; all table files live here.
const std::string& dataDir();
// Fixes both from the program file's directory (a trailing separator is added if missing).
void setAppDir(const std::string& dir);

// The path separator of this platform.
char pathSeparator();

// The path as every message names it: between single quotes, as the table file's load error
// has it ("In 'C:\\data\\sales.xml' ..."): 'PATH'.
std::string quotedPath(std::string_view path);

} // namespace rs
