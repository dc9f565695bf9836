// The real executable: exit codes, standard output and error.

#include "demodata.h"

#include "base/platform.h"
#include "storage/datafiles.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace rs::datatool {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out, err;
};

// A word for the shell; double quotes serve both sh and cmd.exe.
std::string q(const std::string& word) {
    return '"' + word + '"';
}

// The exit code from what std::system returned, or -1 when the program did not exit.
int exitCode(int raw) {
#ifdef WIFEXITED // a wait status (declared by <cstdlib> on POSIX systems)
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#else // the exit code itself
    return raw;
#endif
}

class DataToolCli : public ::testing::Test {
protected:
    Outcome run(const std::string& args, const std::string& input = "") {
        const fs::path in = dir.path() / "stdin", out = dir.path() / "stdout",
                       err = dir.path() / "stderr";
        test::writeBytes(in, input);
        std::string cmd = q(RS_DATA_TOOL) + " " + args + " <" + q(platform::fromPath(in)) + " >" +
                          q(platform::fromPath(out)) + " 2>" + q(platform::fromPath(err));
#ifdef _WIN32
        // cmd.exe takes off the first and the last quote of a command that starts with one.
        cmd = '"' + cmd + '"';
        // Wide, so that a Cyrillic word reaches the program as the user typed it.
        const int raw = _wsystem(platform::toPath(cmd).c_str());
#else
        const int raw = std::system(cmd.c_str());
#endif
        return {exitCode(raw), test::readBytes(out), test::readBytes(err)};
    }
    std::string file(const std::string& name) const {
        return dir.file(name);
    }

    test::TempAppDir dir;
};

TEST_F(DataToolCli, UsageErrorsExitWithTwo) {
    for (const char* args : {"", "frobnicate", "export", "import only-one.csv", "init --bogus d",
                             "check", "check a b", "backup", "restore only-one"}) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
        EXPECT_TRUE(r.out.empty()) << args;
    }
    EXPECT_EQ(run("--help").status, 0);
}

TEST_F(DataToolCli, InitThenExportPrintsTheOperators) {
    const std::string data = file("data");
    Outcome init = run("init --demo " + q(data));
    EXPECT_EQ(init.status, 0) << init.err;
    Outcome r = run("export " + q(data + "/appusers.xml"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("code,name,password\r\n") + kDemoOperator1Code + ",Иван Петров," +
                         kDemoOperator1Password + "\r\n" + kDemoOperator2Code + ",Мария Стоянова," +
                         kDemoOperator2Password + "\r\n");

    Outcome again = run("init " + q(data));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already holds"), std::string::npos) << again.err;
}

// A salesman names his folders in Bulgarian; on Windows that needs the wide command line.
TEST_F(DataToolCli, TakesADataDirectoryOfACyrillicName) {
    const std::string data = file("Данни на Иван");
    Outcome init = run("init --demo " + q(data));
    ASSERT_EQ(init.status, 0) << init.err;
    for (const std::string& name : files::all())
        EXPECT_EQ(test::readBytes(platform::toPath(data) / name),
                  test::readBytes(fs::path(RS_DEMO_DATA) / name))
            << name;

    Outcome check = run("check " + q(data));
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, data + ": nothing found\n");
    Outcome r = run("export " + q(platform::fromPath(platform::toPath(data) / "appusers.xml")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(",Иван Петров,"), std::string::npos) << r.out;
}

TEST_F(DataToolCli, ImportFromStandardInputWarnsAboutReplacedCharacters) {
    Outcome r = run("import - " + q(file("t.xml")), "id,name\r\n1,Чай 中\r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: 1 character"), std::string::npos) << r.err;
    EXPECT_EQ(test::readTable(file("t.xml")),
              (std::vector<std::vector<std::string>>{{"id", "name"}, {"1", "Чай ?"}}));

    Outcome normalize = run("normalize " + q(file("t.xml")));
    EXPECT_EQ(normalize.status, 0) << normalize.err;
    EXPECT_EQ(normalize.out, file("t.xml") + ": unchanged\n");
}

TEST_F(DataToolCli, FailuresExitWithOneAndSayWhy) {
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"export " + q(file("none.xml")), "'" + file("none.xml") + "': Grid file doesn't exists"},
        {"import " + q(file("none.csv")) + " " + q(file("t.xml")),
         "'" + file("none.csv") + "': cannot open it"},
        {"normalize " + q(file("none.xml")),
         "'" + file("none.xml") + "': Grid file doesn't exists"},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "routesales-data: " + c.message + "\n");
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_FALSE(fs::exists(file("t.xml")));
}

TEST_F(DataToolCli, ArchiveMovesOldSalesBesideTheDataAndCheckReadsTheArchive) {
    const std::string data = file("data");
    ASSERT_EQ(run("init --demo " + q(data)).status, 0);
    auto sale = [](const char* id, const char* date) {
        return std::vector<std::string>{id, date, "1", id, "5", "5", "1", "2", "1"};
    };
    test::writeTable(data + "/" + files::kSales,
                     {files::headerRow(files::kSales), sale("1", "31.12.2024 17:00:00"),
                      sale("2", "02.01.2025 09:00:00"), sale("3", "03.01.2025 09:00:00")});
    test::writeTable(data + "/" + files::kSaleItems, {files::headerRow(files::kSaleItems),
                                                      {"1", "1", "1", "1", "5.00"},
                                                      {"2", "2", "1", "1", "5.00"},
                                                      {"3", "3", "1", "1", "5.00"}});

    for (const char* bad : {"2025-02-30", "01.01.2025", "tomorrow"}) {
        Outcome r = run("archive " + q(data) + " --before " + bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("is not a day as YYYY-MM-DD"), std::string::npos) << r.err;
    }
    EXPECT_EQ(run("archive " + q(data)).status, 2);

    Outcome r = run("archive " + q(data) + " --before 2025-01-01");
    const std::string archive = file("archive");
    ASSERT_EQ(r.status, 0) << r.err;
    // The default is archive/ beside the data directory (in the platform's own spelling).
    EXPECT_TRUE(fs::exists(platform::toPath(archive) / files::kSales));
    EXPECT_TRUE(r.out.starts_with("archived to ")) << r.out;
    EXPECT_TRUE(r.out.ends_with(": 1 sales, 1 sale lines, 0 payments dated before 2025-01-01\n"))
        << r.out;
    Outcome sales = run("export " + q(archive + "/" + files::kSales));
    EXPECT_EQ(sales.out.substr(sales.out.find("\r\n") + 2),
              "1,31.12.2024 17:00:00,1,1,5,5,1,2,1\r\n");
    for (const std::string& folder : {data, archive}) {
        Outcome check = run("check " + q(folder));
        EXPECT_EQ(check.status, 0) << check.out;
    }
    Outcome again = run("archive " + q(data) + " --before 2025-01-04 --to " + q(archive));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "archived to " + archive +
                             ": 1 sales, 1 sale lines, 0 payments dated before 2025-01-04\n"
                             "1 older rows stay in the data directory: the largest ids, which new "
                             "rows count on, or a date that is not dd.mm.yyyy\n");
}

// As a back office would: a backup, a lost file that check finds, the backup restored.
TEST_F(DataToolCli, CheckFindsALostFileAndARestoreBringsItBack) {
    const std::string data = file("app/data");
    const fs::path backups = platform::toPath(file("app")) / "backups";
    ASSERT_EQ(run("init --demo " + q(data)).status, 0);
    Outcome clean = run("check " + q(data));
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_EQ(clean.out, data + ": nothing found\n");

    Outcome backup = run("backup " + q(data));
    ASSERT_EQ(backup.status, 0) << backup.err;
    const std::string saved = backup.out.substr(0, backup.out.size() - 1);
    EXPECT_EQ(platform::toPath(saved).parent_path(), backups);
    EXPECT_EQ(run("backup " + q(data) + " " + q(saved)).status, 1) << "exists already";

    fs::remove(platform::toPath(data) / "sales.xml");
    Outcome lost = run("check " + q(data));
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(lost.out, "sales.xml: the file is missing\n");
    Outcome csv = run("check --csv " + q(data));
    EXPECT_EQ(csv.status, 1);
    EXPECT_EQ(csv.out, "file,row,column,finding\r\nsales.xml,,,the file is missing\r\n");

    Outcome restore = run("restore " + q(saved) + " " + q(data));
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_NE(restore.out.find("the replaced files are in " +
                               platform::fromPath(backups / "before-restore-")),
              std::string::npos)
        << restore.out;
    EXPECT_NE(restore.err.find("sales.xml was missing"), std::string::npos) << restore.err;
    EXPECT_EQ(run("check " + q(data)).status, 0);
}

TEST_F(DataToolCli, ARestoreFromAnIncompleteBackupChangesNothing) {
    const std::string data = file("data"), saved = file("saved");
    ASSERT_EQ(run("init --demo " + q(data)).status, 0);
    ASSERT_EQ(run("backup " + q(data) + " " + q(saved)).status, 0);
    const std::string lacking = platform::fromPath(platform::toPath(saved) / "articles.xml");
    fs::remove(platform::toPath(lacking));
    Outcome r = run("restore " + q(saved) + " " + q(data));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "routesales-data: '" + lacking +
                         "': the backup lacks this file; nothing was restored\n");
    EXPECT_FALSE(fs::exists(platform::toPath(file("backups"))));
}

} // namespace
} // namespace rs::datatool
