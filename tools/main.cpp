// routesales-data: the options, and the collect and report commands' checks of their
// arguments and output; the rest of the work is in datatool and src/office.

#include "base/paths.h"
#include "commandline.h"
#include "datatool.h"

#include "base/error.h"
#include "base/platform.h"
#include "office/catalogue.h"
#include "office/collect.h"
#include "office/report.h"
#include "office/schema.h"
#include "office/sync.h"
#include "storage/archive.h"
#include "storage/backup.h"
#include "storage/commit.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

namespace {

using rs::tools::kFailure;
using rs::tools::kUsage;

// Lets a command end with `return fail(...)`: the tool's name is filled in, and the status is
// kFailure unless the caller passes kUsage for wrong arguments.
int fail(const std::string& message, int status = kFailure) {
    return rs::tools::fail("routesales-data", message, status);
}

namespace office = rs::office;

// A command's salesman code and database checked before anything is opened: the first refusal,
// with where its value came from, or empty. `code` gets the salesman's code; an empty text is
// no salesman (0) where `optional`.
std::string refusalOf(const std::string& salesman, const std::string& target, int& code,
                      bool optional = false, const std::string& salesmanFrom = {},
                      const std::string& targetFrom = {}) {
    // Set before anything can be refused, so the caller reads 0 both for a refused code and for an
    // optional salesman left empty.
    code = 0;
    if (!optional || !salesman.empty()) {
        try {
            code = office::parseSalesman(salesman);
        } catch (const rs::Error& e) {
            // Returns without looking at the target, so when both values are wrong only the
            // salesman is reported.
            return e.what() + salesmanFrom;
        }
    }
    const std::string refusal = office::targetRefusal(target);
    // The source is added only to a real refusal. Callers test the result for emptiness, so adding
    // it to an empty text would turn a good target into a refused one.
    return refusal.empty() ? refusal : refusal + targetFrom;
}

// What a collect took up: its conflicts refused (nonzero, what was `kept` said), or its counts.
int reportUpload(const office::CollectResult& r, const std::string& salesman, const char* kept) {
    // Each conflict gets its own line on standard error before the count. The caller words `kept`,
    // because collect and sync leave different things undone; the nonzero result is also what
    // stops sync from reporting anything as applied.
    if (!r.conflicts.empty()) {
        for (const std::string& c : r.conflicts)
            std::cerr << "routesales-data: conflict: " << c << '\n';
        return fail(std::to_string(r.conflicts.size()) +
                    " row(s) held by the database under the same salesman and id with other "
                    "content; " +
                    kept);
    }
    std::cout << "salesman " << salesman << ": " << r.sales << " sale(s), " << r.saleItems
              << " sale line(s), " << r.payments << " payment(s) added; snapshot of " << r.articles
              << " article(s) and " << r.customers << " customer(s)\n";
    return 0;
}

// The code parsed here serves only the check; office::collect is given the salesman as text.
int collect(const std::string& dir, const std::string& salesman, const std::string& target) {
    int code = 0;
    if (const std::string refusal = refusalOf(salesman, target, code); !refusal.empty())
        return fail(refusal, kUsage);
    // Comes after the argument checks, so a usage error leaves the directory alone, and before the
    // collect, which works on the same directory.
    rs::datatool::recover(dir);
    return reportUpload(office::collect(dir, salesman, target), salesman, "nothing was stored");
}

// The CSV file's rows, read as the data tool's import reads one ("-": standard input).
std::vector<std::vector<std::string>> readCsvFile(const std::string& file) {
    // The whole input is gathered in memory before parsing. The view handed to parseCsv points
    // into this buffer, which therefore has to outlive the call.
    std::ostringstream buffer;
    if (file == "-") {
        buffer << std::cin.rdbuf();
    } else {
        // Binary mode passes the bytes and line ends on as they are in the file, leaving their
        // meaning to parseCsv.
        std::ifstream in(rs::platform::toPath(file), std::ios::binary);
        if (!in)
            throw rs::Error(rs::quotedPath(file) + ": cannot open it");
        buffer << in.rdbuf();
    }
    return rs::datatool::parseCsv(buffer.view(), file == "-" ? "standard input" : file).rows;
}

// Shared by the three office subcommands, of which one runs at a time. A text that was not given,
// or that the subcommand has no option for, stays empty: export, for example, sets neither file
// nor salesman.
struct OfficeOptions {
    std::string what, file, target, salesman;
};

// Runs import, export or load. Arguments are checked first; export then reads the database and
// returns. For the other two the CSV is read before the database is opened, so a file that cannot
// be read or parsed leaves the database untouched.
int officeCommand(const std::string& command, const OfficeOptions& o) {
    int salesman = 0;
    // The salesman is optional at this point because import works without one and export has no
    // such option. The number stays 0 then, which the code below takes as "no route asked for".
    if (const std::string refusal = refusalOf(o.salesman, o.target, salesman, true);
        !refusal.empty())
        return fail(refusal, kUsage);
    const auto which = office::parseCatalogue(o.what); // CLI11 checked the word
    if (command == "import" && which == office::Catalogue::Articles && salesman != 0)
        return fail("--salesman puts customers on a route; articles are every salesman's", kUsage);
    if (command == "export") {
        auto db = office::connectForReading(o.target);
        // Export opens the database for reading and does not upgrade it, so an older schema is
        // refused here. Import and load call upgradeSchema instead.
        if (office::schemaVersion(*db) < office::kSchemaVersion)
            return fail("database " + db->name() + " holds no office catalogue yet");
        std::cout << rs::datatool::toCsv(rs::Table::fromRows(office::exportCatalogue(*db, *which)));
        // Output is buffered, so a full disk or closed pipe may show only when it is flushed.
        // Testing the stream without this could return 0 for a CSV that was never fully written.
        std::cout.flush();
        return std::cout ? 0 : fail("cannot write the CSV");
    }
    const auto rows = readCsvFile(o.file);
    if (command == "load") {
        // The help of --db promises to create a missing database for import only, which passes
        // true here.
        auto db = office::connect(o.target, false);
        office::upgradeSchema(*db);
        const office::LoadReport r =
            office::storeLoad(*db, salesman, rows, o.file, rs::isoDateTime(rs::Now()));
        std::cout << "salesman " << o.salesman << ": load " << r.id << " of " << r.lines
                  << " line(s) stored; the next sync applies it\n";
        return 0;
    }
    office::ImportReport r;
    // Used for both a new SQLite file and an existing database, so the two take the same steps.
    // The report comes back through r; the returned true is for fillNewSqliteFile, and the direct
    // call below drops it.
    auto importInto = [&](office::Connection& db) {
        office::upgradeSchema(db);
        r = office::importCatalogue(db, *which, rows, o.file, salesman);
        return true;
    };
    // A first import makes the office's file; a failed one leaves none behind.
    if (!office::isNewSqliteFile(o.target) || !office::fillNewSqliteFile(o.target, importInto))
        importInto(*office::connect(o.target, true));
    // Ignored columns do not make the import fail. The notes go to standard error, apart from the
    // result lines on standard output.
    for (const std::string& column : r.ignored)
        std::cerr << "routesales-data: note: column " << column << " ignored: the device owns it\n";
    for (const std::string& line : r.lines)
        std::cout << line << '\n';
    std::cout << o.what << ": " << r.added << " added, " << r.changed << " changed, " << r.unchanged
              << " unchanged";
    if (salesman != 0)
        std::cout << "; " << r.routed << " put on salesman " << o.salesman << "'s route";
    std::cout << '\n';
    return 0;
}

// The last line of a sync, in the salesman's language: the sync shortcut's window shows the
// tool's output to him.
const char* const kSyncFailed =
    "Синхронизацията НЕ е извършена (причината е по-горе). Данните на устройството не са "
    "променени.";

// Uploads the salesman's data, applies the office's changes to the device directory and reports
// both. An option that was not given arrives as nullopt, which lets officeTargetFor tell it from
// one given as an empty text. On a nonzero status or an exception the caller adds the closing line
// kSyncFailed.
int sync(const std::string& dir, const std::optional<std::string>& salesmanOption,
         const std::optional<std::string>& targetOption) {
    // Declared outside the try because the references and the lambda below use it until the end of
    // the function.
    rs::datatool::OfficeTarget given;
    try {
        given = rs::datatool::officeTargetFor(dir, targetOption, salesmanOption);
    } catch (const rs::Error& e) {
        return fail(e.what(), kUsage);
    }
    const std::string &salesman = given.salesman, &target = given.database;
    // A value the settings file gave is refused with where it came from.
    auto from = [&](bool option, const char* key) {
        // For a database taken from the settings, the refusal ends in " (Database in [Office] of
        // FILE)", FILE being the settings file. For one typed on the command line nothing is
        // added, as the user knows where it came from.
        return option ? std::string()
                      : " (" + std::string(key) + " in [Office] of " + given.settingsFile + ")";
    };
    int code = 0;
    if (const std::string refusal =
            refusalOf(salesman, target, code, false, from(salesmanOption.has_value(), "Salesman"),
                      from(targetOption.has_value(), "Database"));
        !refusal.empty())
        return fail(refusal, kUsage);
    rs::datatool::recover(dir);
    const office::SyncResult r = office::sync(dir, salesman, target);
    const office::CollectResult& up = r.upload;
    // Conflicts end the sync here, before any line that says something was applied. On success
    // this prints the upload counts, with the parsed salesman number in place of the text given.
    if (const int status = reportUpload(up, std::to_string(code), "nothing was stored or applied"))
        return status;
    if (r.adoptedArticles + r.adoptedCustomers > 0)
        std::cout << "adopted by the office: " << r.adoptedArticles << " article(s), "
                  << r.adoptedCustomers << " customer(s) made on the device\n";
    std::cout << "applied on the device (sync " << r.syncNo << "): " << r.articlesAdded
              << " article(s) added, " << r.articlesChanged << " changed; " << r.customersAdded
              << " customer(s) added, " << r.customersChanged << " changed; " << r.loads.size()
              << " load(s)\n";
    for (const std::string& line : r.loads)
        std::cout << line << '\n';
    // A refused load gets its line here and is counted in the closing sentence, but the status
    // stays 0, since the rest of the sync has been applied.
    for (const std::string& line : r.refused)
        std::cout << line << '\n';
    for (const std::string& line : r.overridden)
        std::cout << "overridden: " << line << '\n';
    // The changes are already on the device at this point, so failing to tell the office about
    // them is a note and not a failed sync.
    if (!r.learnFailure.empty())
        std::cerr << "routesales-data: note: the office learns what was applied at the next sync: "
                  << r.learnFailure << '\n';
    // The closing line for the salesman joins what the English lines keep apart: 3 articles added
    // and 2 changed are shown as 5 received.
    std::cout << "Синхронизацията е извършена. Изпратени продажби: " << up.sales
              << ", плащания: " << up.payments
              << ". Получени стоки: " << r.articlesAdded + r.articlesChanged
              << ", клиенти: " << r.customersAdded + r.customersChanged
              << ", зареждания: " << r.loads.size() << ".";
    if (!r.refused.empty())
        std::cout << " ОТКАЗАНИ зареждания: " << r.refused.size() << " (виж по-горе).";
    std::cout << std::endl;
    // The device has changed by now: a lost line of output is no failed sync.
    return 0;
}

// The report options as typed; an empty text means not given. Which of them belong together
// depends on the kind, and that is checked in report() and settlement().
struct ReportOptions {
    std::string kind, target, from, to, salesman, by, day;
    bool csv = false;
};

// The report as the tool writes it: CSV or the aligned table.
void writeReport(const office::Report& r, bool csv) {
    if (csv) {
        std::cout << rs::datatool::toCsv(rs::Table::fromRows(office::reportCsvRows(r)));
    } else {
        std::cout << office::reportText(r);
    }
}

// The report on one salesman's single day. CLI11 cannot require --salesman and --day, which the
// other kinds do without, so they are demanded here, and the period and grouping options are
// refused instead of being silently ignored.
int settlement(const ReportOptions& o) {
    if (!o.from.empty() || !o.to.empty() || !o.by.empty())
        return fail("settlement report takes --day, not --from, --to or --by", kUsage);
    if (o.salesman.empty() || o.day.empty())
        return fail("settlement report needs --salesman and --day", kUsage);
    const auto day = rs::parseIsoDate(o.day);
    if (!day)
        return fail("\"" + o.day + "\" is not a date YYYY-MM-DD", kUsage);
    int salesman = 0;
    if (const std::string refusal = refusalOf(o.salesman, o.target, salesman); !refusal.empty())
        return fail(refusal, kUsage);
    const office::Settlement s = office::readSettlement(o.target, salesman, *day);
    if (o.csv) {
        // Two tables, a blank line between them.
        writeReport(s.articles, true);
        // A CSV line end of its own, CR LF as RFC 4180 has it, makes the blank line between the
        // tables.
        std::cout << "\r\n";
        writeReport(s.money, true);
    } else {
        std::cout << office::settlementText(s);
    }
    std::cout.flush();
    return std::cout ? 0 : fail("cannot write the report");
}

// Settlement goes its own way first, so everything below deals with sales, payments and stock
// only. All arguments are checked before the database is read.
int report(const ReportOptions& o) {
    if (o.kind == "settlement")
        return settlement(o);
    if (!o.day.empty())
        return fail("--day is for the settlement report; use --from and --to", kUsage);
    office::ReportRequest request;
    request.kind = *office::parseReportKind(o.kind); // CLI11 checked the word
    // Without --by the request keeps its initial key, so that the default can depend on the kind:
    // article for stock, day for the others.
    if (!o.by.empty())
        request.by = office::parseReportKey(o.by);
    // Each pair ties an option's text to the date it fills, so one body serves both ends of the
    // period. An empty text leaves that end unset; one that does not parse is refused with the
    // text quoted.
    for (auto [text, date] : {std::pair{&o.from, &request.from}, std::pair{&o.to, &request.to}}) {
        if (text->empty())
            continue;
        *date = rs::parseIsoDate(*text);
        if (!*date)
            return fail("\"" + *text + "\" is not a date YYYY-MM-DD", kUsage);
    }
    // Compared only when both ends are given. The same day twice passes and makes a period of one
    // day.
    if (request.from && request.to && *request.from > *request.to)
        return fail("--from " + o.from + " is after --to " + o.to, kUsage);
    // The order in this list matters. Its elements are evaluated from left to right, so refusalOf
    // has stored the number in request.salesman by the time requestRefusal looks at the request.
    // Both run before the loop starts, and the first text that is not empty is reported.
    for (const std::string& refusal :
         {refusalOf(o.salesman, o.target, request.salesman, true), office::requestRefusal(request)})
        if (!refusal.empty())
            return fail(refusal, kUsage);
    writeReport(office::readReport(o.target, request), o.csv);
    std::cout.flush();
    return std::cout ? 0 : fail("cannot write the report");
}

} // namespace

// Declares the subcommands, each writing into local variables, and hands runTool a lambda that
// carries out the chosen one. CLI11 keeps references to those variables, so they must stay alive,
// and in this scope, until the lambda has run.
int main(int argc, char** argv) {
    CLI::App app{"Prepares and inspects the table files of a routesales data directory.",
                 "routesales-data"};
    // Exactly one subcommand has to be given, so one branch of the chain in the lambda applies.
    app.require_subcommand(1);

    std::string exportFile;
    auto* exportCmd = app.add_subcommand("export", "Write a table file as CSV to standard output");
    exportCmd->add_option("FILE", exportFile, "Table file")->required();

    std::string csvFile, importFile;
    bool importForce = false;
    auto* importCmd = app.add_subcommand(
        "import", "Write a new table file from a CSV (UTF-8, row 0 the column names)");
    importCmd->add_option("CSV", csvFile, "CSV file, - for standard input")->required();
    importCmd->add_option("FILE", importFile, "Table file to create")->required();
    importCmd->add_flag("--force", importForce, "Replace FILE when it exists");

    std::vector<std::string> normalizeFiles;
    auto* normalizeCmd = app.add_subcommand(
        "normalize", "Rewrite table files in the program's own layout (unchanged when already so)");
    normalizeCmd->add_option("FILE", normalizeFiles, "Table files")->required();

    std::string initDir;
    bool initDemo = false, initForce = false;
    auto* initCmd = app.add_subcommand(
        "init", "Create the seven data files in DIR, with their header rows only");
    initCmd->add_option("DIR", initDir, "Data directory (created when missing)")->required();
    initCmd->add_flag("--demo", initDemo, "Fill them with the demo content instead");
    initCmd->add_flag("--force", initForce, "Replace data files that already exist");

    std::string backupData, backupDest;
    auto* backupCmd = app.add_subcommand(
        "backup",
        "Copy the seven data files into a new folder (default: backups/ beside DATA_DIR)");
    backupCmd->add_option("DATA_DIR", backupData, "Data directory")->required();
    // Not required: when it stays empty, the backup branch below picks the default folder and
    // prints it.
    backupCmd->add_option("DEST", backupDest, "Backup folder to create");

    std::string restoreFrom, restoreData;
    auto* restoreCmd = app.add_subcommand(
        "restore", "Replace the seven data files by a backup's, as one change; the replaced "
                   "files are kept as a backup of their own");
    restoreCmd->add_option("BACKUP_DIR", restoreFrom, "Backup folder")->required();
    restoreCmd->add_option("DATA_DIR", restoreData, "Data directory")->required();

    std::string checkData;
    bool checkCsv = false;
    auto* checkCmd = app.add_subcommand(
        "check", "Report what the program would trip on in the data files, one line each with "
                 "file, row (0 the header) and column; exit status 1 when something was found");
    checkCmd->add_option("DATA_DIR", checkData, "Data directory")->required();
    checkCmd->add_flag("--csv", checkCsv, "Write the findings as CSV");

    std::string collectDir, collectSalesman, collectTarget;
    auto* collectCmd = app.add_subcommand(
        "collect", "Add a salesman's new sales, sale lines and payments to the office database, "
                   "with a snapshot of his articles, customers and company data; one "
                   "transaction, nothing stored when a row conflicts");
    collectCmd->add_option("DATA_DIR", collectDir, "Data directory")->required();
    collectCmd->add_option("--salesman", collectSalesman, "Salesman code (a positive number)")
        ->required();
    collectCmd
        ->add_option("--db", collectTarget,
                     "SQLite file (created when missing) or postgresql:// URI")
        ->required();

    // Filled by one subcommand for all four kinds. Only the database and the kind are required
    // here; the options that depend on the kind are checked when the report runs.
    ReportOptions reportOptions;
    auto* reportCmd =
        app.add_subcommand("report", "Totals from the office database by period and key, or "
                                     "the settlement of a salesman's day");
    // This check is what allows report() to dereference the result of parseReportKind. A kind
    // added here must be known there too, or be handled before it as settlement is.
    reportCmd->add_option("KIND", reportOptions.kind, "sales, payments, stock or settlement")
        ->required()
        ->check(CLI::IsMember({"sales", "payments", "stock", "settlement"}));
    reportCmd->add_option("--db", reportOptions.target, "SQLite file or postgresql:// URI")
        ->required();
    reportCmd->add_option("--from", reportOptions.from, "First day, YYYY-MM-DD");
    reportCmd->add_option("--to", reportOptions.to, "Last day, YYYY-MM-DD");
    reportCmd->add_option("--salesman", reportOptions.salesman,
                          "Only this salesman (settlement: the salesman settled)");
    reportCmd->add_option("--day", reportOptions.day, "Settlement: the day settled, YYYY-MM-DD");
    reportCmd
        ->add_option("--by", reportOptions.by,
                     "day, customer, article, salesman or payment (default: day; stock: "
                     "article)")
        ->check(CLI::IsMember({"day", "customer", "article", "salesman", "payment"}));
    reportCmd->add_flag("--csv", reportOptions.csv, "Write CSV (RFC 4180) instead of a table");
    std::string archiveData, archiveBefore, archiveTo;
    auto* archiveCmd = app.add_subcommand(
        "archive", "Move the sales dated before a day, their sale lines and the payments dated "
                   "before it into an archive directory of the same seven files; the largest id "
                   "of each file stays");
    archiveCmd->add_option("DATA_DIR", archiveData, "Data directory")->required();
    archiveCmd->add_option("--before", archiveBefore, "The first day that stays, as YYYY-MM-DD")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) {
                // To CLI11 an empty string means the value is accepted, and any other text is the
                // error shown. Because of this check the archive branch may dereference the parsed
                // day.
                return rs::parseIsoDate(text) ? std::string()
                                              : "'" + text + "' is not a day as YYYY-MM-DD";
            },
            "YYYY-MM-DD"));
    archiveCmd->add_option(
        "--to", archiveTo,
        "Archive directory, added to when it holds an archive (default: archive/ beside DATA_DIR)");

    OfficeOptions officeOptions;
    auto* officeCmd = app.add_subcommand(
        "office", "The office's documents: its articles and customers, and van loads");
    // Plain "office" is refused; one of import, export and load has to follow.
    officeCmd->require_subcommand(1);
    auto* officeImport = officeCmd->add_subcommand(
        "import", "Add and update the office's articles or customers from a CSV with the columns "
                  "of the export of articles.xml or customers.xml (id: the office's, empty for a "
                  "new row); one transaction, nothing stored on a bad line");
    officeImport->add_option("WHAT", officeOptions.what, "articles or customers")
        ->required()
        ->check(CLI::IsMember({"articles", "customers"}));
    officeImport->add_option("CSV", officeOptions.file, "CSV file, - for standard input")
        ->required();
    officeImport->add_option("--salesman", officeOptions.salesman,
                             "Put the customers on this salesman's route");
    auto* officeExport = officeCmd->add_subcommand(
        "export", "Write the office's articles or customers as CSV to standard output");
    officeExport->add_option("WHAT", officeOptions.what, "articles or customers")
        ->required()
        ->check(CLI::IsMember({"articles", "customers"}));
    auto* officeLoad = officeCmd->add_subcommand(
        "load", "Store a van load for a salesman from a CSV article_id,quantity (the office's "
                "article ids; a quantity below 0 takes goods back); the next sync applies it");
    officeLoad->add_option("CSV", officeOptions.file, "CSV file, - for standard input")->required();
    officeLoad->add_option("--salesman", officeOptions.salesman, "Salesman code")->required();
    // The same --db option for all three, writing to one variable. That is fine because only one
    // of them runs.
    for (CLI::App* sub : {officeImport, officeExport, officeLoad})
        sub->add_option("--db", officeOptions.target,
                        "SQLite file (import: created when missing) or postgresql:// URI")
            ->required();

    std::string syncDir, syncSalesman, syncTarget;
    auto* syncCmd = app.add_subcommand(
        "sync", "Collect the salesman's data into the office database, then apply to the data "
                "directory the office's articles, his route's customers and his van loads that "
                "it has not applied, as one change");
    syncCmd->add_option("DATA_DIR", syncDir, "Data directory")->required();
    // The option pointers are kept because the variable alone cannot tell whether the option was
    // given: its text is empty in either case when --salesman "" is typed.
    auto* syncSalesmanOption = syncCmd->add_option(
        "--salesman", syncSalesman,
        "Salesman code (a positive number); default: Salesman in [Office] of the routesales.ini "
        "beside DATA_DIR");
    auto* syncTargetOption = syncCmd->add_option(
        "--db", syncTarget,
        "SQLite file or postgresql:// URI; default: Database in [Office] of the routesales.ini "
        "beside DATA_DIR");

    namespace dt = rs::datatool;
    return rs::tools::runTool(argc, argv, app, [&] {
        try {
            // A subcommand converts to true when it was on the command line. Branches that do not
            // return a status of their own reach the final return 0.
            if (*exportCmd) {
                dt::exportTable(exportFile, std::cout);
            } else if (*importCmd) {
                dt::ImportResult result;
                if (csvFile == "-") {
                    result = dt::importCsv(std::cin, "standard input", importFile, importForce);
                } else {
                    std::ifstream in(rs::platform::toPath(csvFile), std::ios::binary);
                    if (!in)
                        return fail(rs::quotedPath(csvFile) + ": cannot open it");
                    result = dt::importCsv(in, csvFile, importFile, importForce);
                }
                // Replaced characters are only a warning: the table file has been written, and the
                // status stays 0.
                if (result.replaced > 0)
                    std::cerr
                        << "routesales-data: warning: " << result.replaced
                        << " character(s) outside Windows-1251 or not storable became \"?\"\n";
            } else if (*normalizeCmd) {
                // The results stand in the order of the names, so index i means the same file in
                // both lists. Nothing is printed until all files have been handled.
                auto changed = dt::normalizeFiles(normalizeFiles);
                for (std::size_t i = 0; i < changed.size(); ++i)
                    std::cout << normalizeFiles[i]
                              << (changed[i] ? ": rewritten\n" : ": unchanged\n");
            } else if (*initCmd) {
                dt::initDirectory(initDir, initDemo, initForce);
            } else if (*backupCmd) {
                // Called before the data files are copied. Restore, collect, sync and archive
                // likewise call it before they touch the directory.
                dt::recover(backupData);
                std::string dest =
                    backupDest.empty() ? dt::defaultBackupDir(backupData) : backupDest;
                rs::backupDataFiles(backupData, dest);
                std::cout << dest << '\n';
            } else if (*restoreCmd) {
                dt::recover(restoreData);
                rs::RestoreResult r = rs::restoreBackup(restoreFrom, restoreData);
                std::cout << "restored from " << restoreFrom << "; the replaced files are in "
                          << r.undoDir << '\n';
                // These files were absent before the restore, so there was no earlier version to
                // keep. It is a note only, and the restore still counts as done.
                for (const auto& name : r.missing)
                    std::cerr << "routesales-data: note: " << name
                              << " was missing from the data directory before the restore\n";
            } else if (*collectCmd) {
                return collect(collectDir, collectSalesman, collectTarget);
            } else if (*officeCmd) {
                // Load has no WHAT argument, yet officeCommand parses the word for every command.
                // A load's lines name articles, so that word is filled in.
                if (*officeLoad)
                    officeOptions.what = "articles";
                return officeCommand(*officeImport   ? "import"
                                     : *officeExport ? "export"
                                                     : "load",
                                     officeOptions);
            } else if (*syncCmd) {
                // Decides by count() and not by the text, so an empty value typed on the command
                // line stays a given value and is not replaced by the one from the settings file.
                auto given = [](CLI::Option* option, const std::string& value) {
                    return option->count() > 0 ? std::optional(value) : std::nullopt;
                };
                // Exceptions are turned into a status here and not by the outer handler, so that
                // the salesman's closing line follows each failure: a refused argument, a
                // conflict, a directory in use or an error thrown midway.
                int status = kFailure;
                try {
                    status = sync(syncDir, given(syncSalesmanOption, syncSalesman),
                                  given(syncTargetOption, syncTarget));
                } catch (const rs::DataInUse& e) {
                    status = fail(dt::inUseText(e.dir()));
                } catch (const std::exception& e) {
                    status = fail(e.what());
                }
                if (status != 0)
                    std::cerr << kSyncFailed << '\n';
                return status;
            } else if (*reportCmd) {
                return report(reportOptions);
            } else if (*archiveCmd) {
                dt::recover(archiveData);
                // The command takes rows dated before this day; the day itself is the first that
                // stays.
                const rs::Day day = *rs::parseIsoDate(archiveBefore); // the option's check read it
                const std::string to =
                    archiveTo.empty() ? rs::archiveDirFor(archiveData) : archiveTo;
                // rs::archiveBefore is the function, while the plain name is the option's text,
                // which hides it in this scope; without the qualifier the call would not compile.
                std::cout << dt::archiveReport(rs::archiveBefore(archiveData, day, to),
                                               archiveBefore, to);
            } else if (*checkCmd) {
                auto findings = rs::checkDataDirectory(checkData);
                std::cout << dt::checkReport(findings, checkCsv);
                // With --csv nothing is added for an empty result, so that the output holds only
                // what checkReport wrote.
                if (!checkCsv && findings.empty())
                    std::cout << checkData << ": nothing found\n";
                std::cout.flush();
                // Findings give a failure status although the check itself worked, so a script can
                // act on it without reading the output.
                return findings.empty() ? 0 : kFailure;
            }
            return 0;
        } catch (const rs::DataInUse& e) {
            // The data tool speaks English: the in-use text of its own.
            return fail(dt::inUseText(e.dir()));
        }
    });
}
