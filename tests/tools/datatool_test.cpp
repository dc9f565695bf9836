/*
 * Runs the data tool's commands on files in a temporary directory: export, import, normalize and
 * init, then the check report, the office settings and the default backup folder. Most tests put
 * known bytes in place, run a command and compare the bytes or rows left behind. Failures are
 * staged through a write counter and a step hook that live outside the fixture, so the fixture
 * resets both after each test. A recurring rule is that a command that fails leaves the earlier
 * files as they were.
 */
#include "datatool.h"

#include "demodata.h"

#include "base/error.h"
#include "base/platform.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tablefile.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace rs::datatool {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

using test::errorOf;

class DataToolTest : public ::testing::Test {
protected:
    // Runs even when an assertion ended the test early, so an armed failure or hook can't reach
    // the next test.
    void TearDown() override {
        testing::failNthWrite(0);
        testing::setStepHook({});
    }

    std::string path(const std::string& name) const { return dir.file(name); }

    // GoogleTest builds a new fixture object for each test, so names such as t.xml can be used
    // again without clashing.
    test::TempAppDir dir;
};

// Lets an Error from the export pass through, which the tests of unreadable files rely on.
std::string exported(const std::string& file) {
    std::ostringstream out;
    exportTable(file, out);
    return out.str();
}

// The CSV comes from a string stream, so "in.csv" is just the name handed on for the input.
ImportResult importText(const std::string& csv, const std::string& file, bool force = false) {
    std::istringstream in(csv);
    return importCsv(in, "in.csv", file, force);
}

TEST_F(DataToolTest, ExportOfAnImportedFileGivesBackTheCsv) {
    // The round trip is exact because these texts are already in the form the export writes: CRLF
    // line ends and quotes just where needed. The third has rows holding nothing, one blank and
    // one quote; the fourth has text that looks like XML markup and must come back unchanged.
    const std::string cases[] = {
        "id,name,barcode\r\n1,Хляб „Добруджа“,3800089000017\r\n2,,\r\n",
        "id,note\r\n1,\"Фирма \"\"Лъч\"\" & син, Русе\"\r\n2,\"ред 1\r\nред 2\nред 3\"\r\n",
        "only\r\n\r\n \r\n\"\"\"\"\r\n",
        "a,,c\r\n,,\r\n,\t<tab>&amp;,\r\n",
    };
    for (const auto& csv : cases) {
        const std::string file = path("t.xml");
        // Forced, because from the second case on t.xml is left over from the case before.
        importText(csv, file, true);
        EXPECT_EQ(exported(file), csv);
    }
}

TEST_F(DataToolTest, ImportWritesTheProgramsOwnLayoutOfANewTable) {
    // The byte order mark is neither kept nor counted. The second row has one field, "Цена?" after
    // the replacement, and is padded with an empty one to the header's width of two.
    ImportResult r = importText("\xEF\xBB\xBFid,name\nЦена\xE4\xB8\xAD", path("t.xml"));
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.cols, 2);
    EXPECT_EQ(r.replaced, 1u);
    // Comparing bytes rather than rows checks the layout of the file as well as its cells.
    EXPECT_EQ(test::readBytes(path("t.xml")),
              serializeTable(test::makeTable({{"id", "name"}, {"Цена?", ""}})));
}

TEST_F(DataToolTest, ImportRefusesAnExistingFileUnlessForced) {
    test::writeBytes(path("t.xml"), "precious");
    EXPECT_EQ(errorOf([&] { importText("a\r\n", path("t.xml")); }),
              "'" + path("t.xml") + "' already exists (--force replaces it)");
    EXPECT_EQ(test::readBytes(path("t.xml")), "precious");

    // What is replaced need not be a table: the old bytes here are no grid file at all.
    importText("a\r\n", path("t.xml"), true);
    EXPECT_EQ(test::readTable(path("t.xml")), (Rows{{"a"}}));
}

TEST_F(DataToolTest, FailedImportWritesNothing) {
    EXPECT_THROW(importText("a,\"b\r\n", path("new.xml")), Error);
    EXPECT_FALSE(fs::exists(path("new.xml")));

    test::writeBytes(path("old.xml"), "precious");
    EXPECT_THROW(importText("x\"y\r\n", path("old.xml"), true), Error);
    // This CSV is valid, so the failure comes from the write itself and not from parsing as in the
    // two imports above. The old bytes must survive that too.
    testing::failNthWrite(1);
    EXPECT_THROW(importText("ok\r\n", path("old.xml"), true), Error);
    EXPECT_EQ(test::readBytes(path("old.xml")), "precious");
}

// A table with the one cell "id", in a layout that normalizing would change. A file already in the
// program's layout would give the lock test nothing to rewrite.
const char* const kForeignLayoutForLock =
    "<CONFIG><grid version='3'><saveoptions content='True' create='True'/>"
    "<design columncount='1' rowcount='1'/><content><cells cellcount='1'>"
    "<cell1 column='0' row='0' text='id'/></cells></content></grid></CONFIG>";

TEST_F(DataToolTest, ExportNamesAFileItCannotLoad) {
    EXPECT_EQ(errorOf([&] { exported(path("none.xml")); }),
              "'" + path("none.xml") + "': Grid file doesn't exists");
    test::writeBytes(path("bad.xml"), "<CONFIG><grid version='3'></CONFIG>");
    const std::string bad = errorOf([&] { exported(path("bad.xml")); });
    // A result of 0 from rfind with start 0 means the message begins with this text; the line
    // number after it is left open.
    EXPECT_EQ(bad.rfind("In '" + path("bad.xml") + "' (line ", 0), 0u) << bad;
    // Searches again from just past the first hit, so npos means the name occurs once.
    EXPECT_EQ(bad.find("bad.xml", bad.find("bad.xml") + 1), std::string::npos)
        << "the file named twice: " << bad;
}

// Ends the writer right after a step, as a kill would, with the change's files left as
// they are at that instant.
struct CutOff {};

TEST_F(DataToolTest, EveryCommandFirstFinishesAChangeCutOffInItsDirectory) {
    const std::string a = dir.dataFile("a.xml"), b = dir.dataFile("b.xml");
    test::writeTable(a, {{"id"}, {"old"}});
    test::writeTable(b, {{"id"}, {"old"}});
    // Throwing from the hook leaves the change to both files half done: b still has its old rows
    // when the writer stops.
    testing::setStepHook([](const std::string& step) {
        if (step == "rename 1")
            throw CutOff{};
    });
    EXPECT_THROW(writeFilesTogether({{a, serializeTable(test::makeTable({{"id"}, {"new"}}))},
                                     {b, serializeTable(test::makeTable({{"id"}, {"new"}}))}}),
                 CutOff);
    // Must come before the export, or the hook would still be armed while the export finishes the
    // change.
    testing::setStepHook({});
    EXPECT_EQ(test::readTable(b), (Rows{{"id"}, {"old"}})) << "not cut off where meant";
    // Exporting b alone prints the new row, and a has it too, so the pair is completed together
    // rather than rolled back.
    EXPECT_EQ(exported(b), "id\r\nnew\r\n");
    EXPECT_EQ(test::readTable(a), (Rows{{"id"}, {"new"}}));
    // Working files of the change must be gone once it is finished.
    for (const auto& e : fs::directory_iterator(dir.path() / "data"))
        EXPECT_TRUE(e.path().extension() == ".xml") << e.path();
}

TEST_F(DataToolTest, AChangeByAnotherProgramStopsEveryWritingCommand) {
    const std::string a = dir.dataFile("a.xml");
    test::writeBytes(a, kForeignLayoutForLock);
    // Holds the directory's lock as another program would. A handle of -1 means the lock was not
    // obtained, and the checks below would then prove nothing, hence the ASSERT.
    const auto other = platform::tryLockDirectory((dir.path() / "data").string());
    ASSERT_NE(other.handle, -1);
    const std::string inUse = "is in use by another program; nothing was changed";
    EXPECT_NE(errorOf([&] { normalizeFiles({a}); }).find(inUse), std::string::npos);
    EXPECT_NE(errorOf([&] { importText("id\r\n1\r\n", a, true); }).find(inUse), std::string::npos);
    EXPECT_NE(
        errorOf([&] { initDirectory((dir.path() / "data").string(), false, true); }).find(inUse),
        std::string::npos);
    // With the lock released the same normalize call succeeds, which shows that the lock was what
    // stopped it. The bytes are compared first because that call rewrites the file.
    platform::unlockDirectory(other);
    EXPECT_EQ(test::readBytes(a), kForeignLayoutForLock);
    EXPECT_EQ(normalizeFiles({a}), std::vector<bool>{true});
}

// The layout of a new 2 x 2 table as another program may write it: LF only, attributes in
// another order, single quotes, other indentation, the options that are off left out.
const char* const kForeignLayout = R"(<?xml version='1.0' encoding='UTF-8'?>
<CONFIG>
 <grid version='3'>
  <saveoptions position='True' content='True' create='True'/>
  <design columncount='2' rowcount='2' defaultRowHeight='20' defaultcolwidth='64' fixedrows='1' fixedcols='1'>
   <options>
    <goFixedVertLine value='True'/><goFixedHorzLine value='True'/>
    <goVertLine value='True'/><goHorzLine value='True'/>
    <goRangeSelect value='True'/><goSmoothScroll value='True'/>
   </options>
  </design>
  <position topleftrow='1' topleftcol='1' row='1' col='1'>
   <selection bottom='1' right='1' left='1' top='1'/>
  </position>
  <content><cells cellcount='4'>
   <cell1 column='0' row='0' text='id'/>
   <cell2 column='0' row='1' text='1'/>
   <cell3 column='1' row='0' text='name'/>
   <cell4 column='1' row='1' text='Склад &quot;Юг&quot;'/>
  </cells></content>
 </grid>
</CONFIG>
)";

TEST_F(DataToolTest, NormalizeRewritesOnlyWhatIsNotInTheProgramsLayout) {
    const Rows rows = {{"id", "name"}, {"1", "Склад \"Юг\""}};
    test::writeBytes(path("foreign.xml"), kForeignLayout);
    test::writeTable(path("own.xml"), rows);
    const std::string own = test::readBytes(path("own.xml"));

    // Zero makes no write fail; the count read below is to cover normalizing alone.
    testing::failNthWrite(0);
    // The flags follow the order of the arguments: false for a file left alone, true for one
    // rewritten.
    EXPECT_EQ(normalizeFiles({path("own.xml"), path("foreign.xml")}),
              (std::vector<bool>{false, true}));
    EXPECT_EQ(testing::writeCount(), 1);
    EXPECT_EQ(test::readBytes(path("own.xml")), own);
    // Both files hold the same rows, so the rewritten one must match the other byte for byte.
    EXPECT_EQ(test::readBytes(path("foreign.xml")), own);
}

TEST_F(DataToolTest, FailedNormalizeChangesNoFile) {
    const std::string before = kForeignLayout;
    // Called once: each failed run below must leave both inputs intact, and the next run starts
    // from them.
    auto writeInputs = [&] {
        test::writeBytes(path("a.xml"), before);
        test::writeBytes(path("b.xml"), before);
    };
    auto unchanged = [&] {
        EXPECT_EQ(test::readBytes(path("a.xml")), before);
        EXPECT_EQ(test::readBytes(path("b.xml")), before);
    };

    writeInputs();
    // The missing file stands after a.xml, which does need a rewrite, so a.xml must not be written
    // before all inputs have loaded.
    EXPECT_EQ(errorOf([&] {
                  normalizeFiles({path("a.xml"), path("none.xml"), path("b.xml")});
              }),
              "'" + path("none.xml") + "': Grid file doesn't exists");
    unchanged();

    test::writeBytes(path("broken.xml"), "<CONFIG><grid version='3'>");
    EXPECT_THROW(normalizeFiles({path("a.xml"), path("broken.xml")}), Error);
    unchanged();

    // Here both inputs load and the second write fails, so the first must not remain in effect.
    testing::failNthWrite(2);
    EXPECT_THROW(normalizeFiles({path("a.xml"), path("b.xml")}), Error);
    unchanged();
}

TEST_F(DataToolTest, InitWritesTheSevenHeaderRowsIntoANewDirectory) {
    const std::string data = path("new/data");
    // The two flags are demo data and force, in that order. The test makes no directory itself, so
    // init has to.
    initDirectory(data, false, false);
    for (const std::string& name : files::all())
        EXPECT_EQ(test::readTable(data + "/" + name), (Rows{files::headerRow(name)})) << name;
}

TEST_F(DataToolTest, InitNeverOverwritesAnExistingDataFile) {
    // Each data file is tried as the sole one present, since a single one is enough to refuse,
    // with or without demo data.
    for (const std::string& name : files::all()) {
        const std::string data = path("d-" + name);
        fs::create_directories(data);
        test::writeBytes(data + "/" + name, "precious");
        for (bool demo : {false, true}) {
            EXPECT_EQ(errorOf([&] { initDirectory(data, demo, false); }),
                      "'" + data + "' already holds " + name +
                          "; init never overwrites data files (--force replaces them)");
        }
        EXPECT_EQ(test::readBytes(data + "/" + name), "precious");
        // One entry means the refusal came before any other file was added.
        EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1) << name;
    }
}

TEST_F(DataToolTest, ForcedInitReplacesTheFiles) {
    const std::string data = path("data");
    test::writeBytes(data + "/" + files::kAppUsers, "precious");
    initDirectory(data, true, true);
    EXPECT_EQ(test::readBytes(data + "/" + files::kAppUsers),
              serializeTable(demoTable(files::kAppUsers)));
}

TEST_F(DataToolTest, FailedInitLeavesNoHalfInitialisedDirectory) {
    const std::string fresh = path("fresh/data");
    // Three writes go through before this one fails. Their files must go, and so must the
    // directory that init made.
    testing::failNthWrite(4);
    EXPECT_THROW(initDirectory(fresh, true, false), Error);
    EXPECT_FALSE(fs::exists(fresh));

    // An existing directory keeps what it held before.
    const std::string data = path("data");
    test::writeBytes(data + "/notes.txt", "mine");
    test::writeBytes(data + "/" + files::kSales, "precious");
    // The sales file and the unrelated notes were there before, so both must remain, and nothing
    // new beside them.
    testing::failNthWrite(7);
    EXPECT_THROW(initDirectory(data, false, true), Error);
    EXPECT_EQ(test::readBytes(data + "/" + files::kSales), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 2);
}

TEST(CheckReport, OneLineAFindingOrACsvForASpreadsheet) {
    const std::vector<Finding> findings = {
        {"sales.xml", -1, "", "the file is missing"},
        {"customers.xml", 2, "duty", "\"12,50\" is not a number"},
    };
    // A finding with row -1 and no column name concerns the whole file, so the text form leaves
    // both out. The CSV form keeps them as empty fields.
    EXPECT_EQ(checkReport(findings, false),
              "sales.xml: the file is missing\n"
              "customers.xml, row 2, column \"duty\": \"12,50\" is not a number\n");
    EXPECT_EQ(checkReport(findings, true),
              "file,row,column,finding\r\n"
              "sales.xml,,,the file is missing\r\n"
              "customers.xml,2,duty,\"\"\"12,50\"\" is not a number\"\r\n");
    // With no findings the CSV still has its header line, while the text form is empty.
    EXPECT_EQ(checkReport({}, true), "file,row,column,finding\r\n");
    EXPECT_EQ(checkReport({}, false), "");
}

TEST(OfficeTarget, EachOptionLeftOutIsReadFromTheSettingsBesideTheData) {
    test::TempAppDir dir;
    const std::string ini = platform::fromPath(dir.path() / "routesales.ini");
    const std::string data = platform::fromPath(dir.path() / "data");
    using Opt = std::optional<std::string>;
    // An Opt without a value is an option left out; one holding an empty string was given and is
    // not looked up. Section and key names match in either case, blanks around "=" are dropped,
    // and a value may contain "=" itself, as in "?sslmode=require". A Salesman under [Global]
    // doesn't count.
    const struct {
        const char* file; // nullptr: no settings file
        Opt db, salesman;
        std::string wantDb, wantSalesman, error;
    } cases[] = {
        {"[Global]\r\nCOMPort=COM3\r\n[Office]\r\nDatabase = "
         "postgresql://?service=office\r\nSalesman=7\r\n",
         {},
         {},
         "postgresql://?service=office",
         "7",
         ""},
        {"[office]\ndatabase=postgresql://u@h/db?sslmode=require\nsalesman=7\n",
         {},
         "9",
         "postgresql://u@h/db?sslmode=require",
         "9",
         ""},
        {"[Office]\nSalesman=7\n", "x.db", {}, "x.db", "7", ""},
        {"[Office]\nSalesman=7\n",
         {},
         {},
         "",
         "",
         "no --db given and " + ini + " sets no Database in [Office]"},
        {"[Global]\nSalesman=7\n[Office]\nDatabase=x.db\n",
         {},
         {},
         "",
         "",
         "no --salesman given and " + ini + " sets no Salesman in [Office]"},
        {nullptr, "x.db", {}, "", "", "no --salesman given and " + ini},
        {nullptr, "x.db", "", "x.db", "", ""}, // given empty: the caller refuses it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // Removes the previous case's settings, so a case with nullptr really runs without a file.
        fs::remove(platform::toPath(ini));
        if (c.file)
            test::writeBytes(ini, c.file);
        // A slash at the end must not change which folder counts as beside the data.
        for (const std::string& dataDir : {data, data + "/"}) {
            try {
                const OfficeTarget t = officeTargetFor(dataDir, c.db, c.salesman);
                // Reached when the call returned, so a case that expects an error fails here.
                EXPECT_EQ(c.error, "");
                EXPECT_EQ(t.database, c.wantDb);
                EXPECT_EQ(t.salesman, c.wantSalesman);
                // With both options given no settings file is named; an empty option counts as
                // given here too.
                EXPECT_EQ(t.settingsFile, c.db && c.salesman ? "" : ini);
            } catch (const Error& e) {
                EXPECT_NE(c.error, "");
                EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
            }
        }
        // Looking up settings must not create the file.
        EXPECT_EQ(fs::exists(platform::toPath(ini)), c.file != nullptr) << "the file was made";
    }
}

TEST(DefaultBackup, ANewFolderOfTheMomentBesideTheDataDirectory) {
    // The folder name takes its parts from this fixed time, padded to two digits: hour 3, minute
    // 4, second 5 give "030405".
    test::FixedClock clock({2026, 1, 2, 3, 4, 5});
    const fs::path app = fs::absolute("/srv/app"); // a drive letter comes in on Windows
    // The slash at the end must not make data itself the parent. Comparing as paths keeps the kind
    // of separator out of the result.
    EXPECT_EQ(fs::path(defaultBackupDir((app / "data").string() + "/")),
              app / "backups" / "2026-01-02-030405");
}

} // namespace
} // namespace rs::datatool
