#include "support/testsupport.h"

#include "base/paths.h"
#include "base/platform.h"
#include "storage/datafiles.h"
#include "storage/tables.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace rs::test {

namespace fs = std::filesystem;

TempAppDir::TempAppDir() : previousAppDir_(appDir()) {
    // Test programs run side by side: a directory is ours only when we created it.
    static std::mt19937_64 rng{std::random_device{}()};
    do {
        dir_ = fs::temp_directory_path() / ("routesales-test-" + std::to_string(rng()));
    } while (!fs::create_directory(dir_));
    fs::create_directory(dir_ / "data");
    setAppDir(platform::fromPath(dir_));
}

TempAppDir::~TempAppDir() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    if (!previousAppDir_.empty())
        setAppDir(previousAppDir_);
}

std::string TempAppDir::file(const std::string& name) const {
    return platform::fromPath(dir_ / platform::toPath(name));
}

std::string TempAppDir::dataFile(const std::string& name) const {
    return platform::fromPath(dir_ / "data" / platform::toPath(name));
}

MessageRecorder::MessageRecorder() {
    previousSink_ = setMessageSink([this](MessageKind kind, const std::string& text) {
        messages.push_back({kind, text});
        if (kind != MessageKind::Failure || failureAnswers.empty())
            return true;
        bool answer = failureAnswers.front();
        failureAnswers.pop_front();
        return answer;
    });
    previousHook_ = setTerminateHook([this] { ++terminations; });
}

MessageRecorder::~MessageRecorder() {
    setMessageSink(previousSink_);
    setTerminateHook(previousHook_);
}

std::vector<std::string> MessageRecorder::texts(MessageKind kind) const {
    std::vector<std::string> out;
    for (const auto& m : messages)
        if (m.kind == kind)
            out.push_back(m.text);
    return out;
}

Table makeTable(const std::vector<std::vector<std::string>>& rows) {
    return Table::fromRows(rows);
}

std::vector<std::vector<std::string>> rowsOf(const Table& table) {
    std::vector<std::vector<std::string>> out;
    for (int r = 0; r < table.rowCount(); ++r)
        out.push_back(table.rowCells(r));
    return out;
}

void expectSameTable(const Table& a, const Table& b, const std::string& what) {
    EXPECT_EQ(a.colCount(), b.colCount()) << what;
    EXPECT_EQ(a.rowCount(), b.rowCount()) << what;
    EXPECT_EQ(rowsOf(a), rowsOf(b)) << what;
    EXPECT_EQ(a.fixedCols(), b.fixedCols()) << what;
    EXPECT_EQ(a.fixedRows(), b.fixedRows()) << what;
    EXPECT_EQ(a.defaultColWidth(), b.defaultColWidth()) << what;
    EXPECT_EQ(a.defaultRowHeight(), b.defaultRowHeight()) << what;
    EXPECT_EQ(a.options(), b.options()) << what;
    EXPECT_EQ(a.topLeftCol(), b.topLeftCol()) << what;
    EXPECT_EQ(a.topLeftRow(), b.topLeftRow()) << what;
    EXPECT_EQ(a.col(), b.col()) << what;
    EXPECT_EQ(a.row(), b.row()) << what;
    EXPECT_TRUE(a.selection() == b.selection()) << what;
    for (int c = 0; c < a.colCount() && c < b.colCount(); ++c)
        EXPECT_EQ(a.colWidth(c), b.colWidth(c)) << what << " column " << c;
    for (int r = 0; r < a.rowCount() && r < b.rowCount(); ++r)
        EXPECT_EQ(a.rowHeight(r), b.rowHeight(r)) << what << " row " << r;
}

void writeTable(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
    Table t = makeTable(rows);
    SaveTable(t, path);
}

std::vector<std::vector<std::string>> readTable(const std::string& path) {
    Table t;
    LoadTable(t, path);
    return rowsOf(t);
}

Bytes filesIn(const fs::path& folder) {
    Bytes out;
    for (const std::string& name : files::all())
        if (fs::exists(folder / name))
            out[name] = readBytes(folder / name);
    return out;
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void expectGolden(const std::string& actual, const fs::path& expectedFile) {
    std::string expected = readBytes(expectedFile);
    if (expected == actual)
        return;
    fs::path actualFile = expectedFile;
    actualFile += ".actual";
    writeBytes(actualFile, actual);
    // No diff program on every system: the first differing line, then both texts.
    std::size_t line = 1, at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        if (expected[at++] == '\n')
            ++line;
    ADD_FAILURE() << "output differs from " << expectedFile << " in line " << line
                  << "; written to " << actualFile << "\n--- expected\n"
                  << expected << "\n--- actual\n"
                  << actual;
}

FixedClock::FixedClock(DateTime at) : previous_(setClock([at] { return at; })) {}

FixedClock::~FixedClock() {
    setClock(previous_);
}

std::string shellWord(const std::string& word) {
    return '"' + word + '"';
}

namespace {
// The exit code from what std::system returned, or -1 when the program did not exit.
int exitCode(int raw) {
#ifdef WIFEXITED // a wait status (declared by <cstdlib> on POSIX systems)
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#else // the exit code itself
    return raw;
#endif
}
} // namespace

Outcome runCommand(const std::string& commandLine, const std::string& input,
                   const std::filesystem::path& folder) {
    const std::filesystem::path in = folder / "stdin", out = folder / "stdout",
                                err = folder / "stderr";
    writeBytes(in, input);
    std::string cmd = commandLine + " <" + shellWord(platform::fromPath(in)) + " >" +
                      shellWord(platform::fromPath(out)) + " 2>" +
                      shellWord(platform::fromPath(err));
#ifdef _WIN32
    // cmd.exe takes off the first and the last quote of a command that starts with one.
    cmd = '"' + cmd + '"';
    // Wide, so that a Cyrillic word reaches the program as the user typed it.
    errno = 0;
    const int raw = _wsystem(platform::toPath(cmd).c_str());
    if (raw == -1 && errno != 0) // the command interpreter did not start: say why
        return {-1, readBytes(out),
                "the command did not start: " + std::string(std::strerror(errno))};
#else
    const int raw = std::system(cmd.c_str());
#endif
    return {exitCode(raw), readBytes(out), readBytes(err)};
}

std::string envOr(const char* name, const std::string& otherwise) {
    const char* v = std::getenv(name);
    return v ? v : otherwise;
}

void runTestInChild(const std::string& test,
                    const std::vector<std::pair<std::string, std::string>>& env) {
    for (const auto& [name, value] : env) {
#ifdef _WIN32
        _putenv_s(name.c_str(), value.c_str());
#else
        setenv(name.c_str(), value.c_str(), 1);
#endif
    }
    std::string cmd = "\"" + ::testing::internal::GetArgvs()[0] +
                      "\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
#ifdef _WIN32
    cmd = "\"" + cmd + "\""; // cmd.exe drops the outer pair
#else
    cmd += " >/dev/null 2>&1";
#endif
    std::system(cmd.c_str());
}

} // namespace rs::test
