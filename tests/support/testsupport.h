#pragma once

// Shared test helpers: a temporary application directory, a recorder for the message
// sink, small tables built inline, and golden-file comparison.

#include "base/error.h"
#include "base/utils.h"
#include "storage/table.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rs::test {

// A fresh application directory with an empty data directory; setAppDir points at it for
// the test's lifetime, and it is removed afterwards.
class TempAppDir {
public:
    TempAppDir();
    ~TempAppDir();
    TempAppDir(const TempAppDir&) = delete;
    TempAppDir& operator=(const TempAppDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    std::string file(const std::string& name) const; // in the application directory
    std::string dataFile(const std::string& name) const;

private:
    std::filesystem::path dir_;
    std::string previousAppDir_;
};

// Records every message shown through the sink; the general error display is answered
// from `failureAnswers` (OK when empty) and the terminate hook is caught.
class MessageRecorder {
public:
    struct Message {
        MessageKind kind;
        std::string text;
    };
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<Message> messages;
    std::deque<bool> failureAnswers;
    int terminations = 0;

    // The texts of the messages of one kind, in order.
    std::vector<std::string> texts(MessageKind kind) const;
    std::vector<std::string> errors() const { return texts(MessageKind::Error); }
    void clear() { messages.clear(); }

private:
    MessageSink previousSink_;
    TerminateHook previousHook_;
};

// A table of exactly these rows (row 0 the header); every row as wide as the widest.
Table makeTable(const std::vector<std::vector<std::string>>& rows);
// The rows of a table as texts.
std::vector<std::vector<std::string>> rowsOf(const Table& table);
// Expects every attribute that a table file load sets, and every cell, to be the same;
// `what` names the case in the failure.
void expectSameTable(const Table& a, const Table& b, const std::string& what);
// Saves makeTable(rows) to the path in the program's own table file layout.
void writeTable(const std::string& path, const std::vector<std::vector<std::string>>& rows);
// Loads the table file at the path and returns its rows.
std::vector<std::vector<std::string>> readTable(const std::string& path);

std::string readBytes(const std::filesystem::path& path);

// The seven data files of a folder by name, with their bytes; absent ones left out.
using Bytes = std::map<std::string, std::string>;
Bytes filesIn(const std::filesystem::path& folder);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

// Compares bytes with the golden file; on a mismatch writes NAME.actual beside it and
// adds the first differing line and both texts to the failure.
void expectGolden(const std::string& actual, const std::filesystem::path& expectedFile);

// Runs the operation and checks that it throws Refusal with exactly this text.
template <class F> void expectRefusal(F&& operation, const std::string& text) {
    try {
        std::forward<F>(operation)();
        ADD_FAILURE() << "no Refusal, expected: " << text;
    } catch (const Refusal& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

// Runs the operation and returns its Error's message; fails the test when nothing is thrown.
template <class F> std::string errorOf(F&& operation) {
    try {
        std::forward<F>(operation)();
    } catch (const Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error";
    return "(no error)";
}

// A word for the shell; double quotes serve both sh and cmd.exe.
std::string shellWord(const std::string& word);

struct Outcome {
    int status; // the exit code; -1 when the program did not exit
    std::string out, err;
};

// Runs the command line through the shell with `input` on standard input; the three streams go
// through files in `folder`.
Outcome runCommand(const std::string& commandLine, const std::string& input,
                   const std::filesystem::path& folder);

// The environment variable's value; `otherwise` when it is not set.
std::string envOr(const char* name, const std::string& otherwise);

// Runs this test program again, its output discarded, with only the one (disabled) test
// given (as "Suite.DISABLED_Name") and the environment variables set: the child of a crash
// test, which ends itself where the test wants the crash. Returns when it has ended.
void runTestInChild(const std::string& test,
                    const std::vector<std::pair<std::string, std::string>>& env);

// Fixes Now() at the given moment for the test's lifetime.
class FixedClock {
public:
    explicit FixedClock(DateTime at);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

private:
    Clock previous_;
};

} // namespace rs::test
