#include "support/testsupport.h"

#include "base/paths.h"
#include "storage/tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace rs::test {

namespace fs = std::filesystem;

TempAppDir::TempAppDir() : previousAppDir_(appDir()) {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() /
           ("routesales-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    setAppDir(dir_.string());
}

TempAppDir::~TempAppDir() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    if (!previousAppDir_.empty())
        setAppDir(previousAppDir_);
}

std::string TempAppDir::file(const std::string& name) const {
    return (dir_ / name).string();
}

std::string TempAppDir::dataFile(const std::string& name) const {
    return (dir_ / "data" / name).string();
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

void writeTable(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
    Table t = makeTable(rows);
    SaveTable(t, path);
}

std::vector<std::vector<std::string>> readTable(const std::string& path) {
    Table t;
    LoadTable(t, path);
    return rowsOf(t);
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
    std::string cmd = "diff -u '" + expectedFile.string() + "' '" + actualFile.string() + "' 2>&1";
    std::string diff;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            diff.append(buf, n);
        ::pclose(p);
    }
    ADD_FAILURE() << "output differs from " << expectedFile << "; written to " << actualFile << "\n"
                  << diff;
}

FixedClock::FixedClock(DateTime at) : previous_(setClock([at] { return at; })) {}

FixedClock::~FixedClock() {
    setClock(previous_);
}

} // namespace rs::test
