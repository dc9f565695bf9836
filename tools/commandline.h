#pragma once

// What the command-line tools share: reading their arguments, the shape of their main and
// their exit codes.

#include "base/platform.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace rs::tools {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1; // the work failed, or found what it looks for
inline constexpr int kUsage = 2;   // the arguments were refused

// Parses the arguments as UTF-8 texts (platform::commandLineArguments): on Windows argv holds
// them in the ANSI code page, where a Cyrillic folder name is lost. Throws CLI::ParseError.
inline void parseArguments(CLI::App& app, int argc, char** argv) {
    const std::vector<std::string> args = platform::commandLineArguments(argc, argv);
    std::vector<const char*> argp;
    for (const std::string& a : args)
        argp.push_back(a.c_str());
    app.parse(static_cast<int>(argp.size()), argp.data());
}

// "tool: message" on standard error; returns the status.
inline int fail(const std::string& tool, const std::string& message, int status = kFailure) {
    std::cerr << tool << ": " << message << '\n';
    return status;
}

// Otherwise on Windows every path that starts with "/" would be taken for an option. A
// subcommand keeps the setting its parent had when it was made, so each one is told.
inline void refuseWindowsStyleOptions(CLI::App& app) {
    app.allow_windows_style_options(false);
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
        refuseWindowsStyleOptions(*sub);
}

// A tool's main around its body: binary standard streams on Windows, the arguments read
// (parseArguments; kUsage when refused, kSuccess for --help), then the body's status; an
// exception out of the body is told (fail) and gives kFailure.
template <class Body> int runTool(int argc, char** argv, CLI::App& app, Body&& body) {
#ifdef _WIN32
    // Bytes pass as they are: the CSV's CR LF both ways, and messages end in LF as on Linux.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    refuseWindowsStyleOptions(app);
    try {
        parseArguments(app, argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kSuccess : kUsage;
    }
    try {
        return body();
    } catch (const std::exception& e) {
        return fail(app.get_name(), e.what());
    }
}

} // namespace rs::tools
