#pragma once

// What the command-line tools share in reading their arguments.

#include "base/platform.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace rs::tools {

// Parses the arguments as UTF-8 texts (platform::commandLineArguments): on Windows argv holds
// them in the ANSI code page, where a Cyrillic folder name is lost. Throws CLI::ParseError.
inline void parseArguments(CLI::App& app, int argc, char** argv) {
    const std::vector<std::string> args = platform::commandLineArguments(argc, argv);
    std::vector<const char*> argp;
    for (const std::string& a : args)
        argp.push_back(a.c_str());
    app.parse(static_cast<int>(argp.size()), argp.data());
}

} // namespace rs::tools
