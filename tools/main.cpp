// routesales-data: the options, and the collect and report commands' checks of their
// arguments and output; the rest of the work is in datatool and src/office.

#include "base/paths.h"
#include "commandline.h"
#include "datatool.h"

#include "base/error.h"
#include "base/platform.h"
#include "office/collect.h"
#include "office/report.h"
#include "storage/archive.h"
#include "storage/backup.h"
#include "storage/commit.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <vector>

namespace {

using rs::tools::kFailure;
using rs::tools::kUsage;

int fail(const std::string& message, int status = kFailure) {
    return rs::tools::fail("routesales-data", message, status);
}

namespace office = rs::office;

int collect(const std::string& dir, const std::string& salesman, const std::string& target) {
    try {
        office::parseSalesman(salesman);
    } catch (const rs::Error& e) {
        return fail(e.what(), kUsage);
    }
    if (const std::string refusal = office::targetRefusal(target); !refusal.empty())
        return fail(refusal, kUsage);
    rs::datatool::recover(dir);
    const office::CollectResult r = office::collect(dir, salesman, target);
    if (!r.conflicts.empty()) {
        for (const std::string& c : r.conflicts)
            std::cerr << "routesales-data: conflict: " << c << '\n';
        return fail(std::to_string(r.conflicts.size()) +
                    " row(s) held by the database under the same salesman and id with other "
                    "content; nothing was stored");
    }
    std::cout << "salesman " << salesman << ": " << r.sales << " sale(s), " << r.saleItems
              << " sale line(s), " << r.payments << " payment(s) added; snapshot of " << r.articles
              << " article(s) and " << r.customers << " customer(s)\n";
    return 0;
}

struct ReportOptions {
    std::string kind, target, from, to, salesman, by;
    bool csv = false;
};

int report(const ReportOptions& o) {
    office::ReportRequest request;
    request.kind = *office::parseReportKind(o.kind); // CLI11 checked the word
    if (!o.by.empty())
        request.by = office::parseReportKey(o.by);
    for (auto [text, date] : {std::pair{&o.from, &request.from}, std::pair{&o.to, &request.to}}) {
        if (text->empty())
            continue;
        *date = rs::parseIsoDate(*text);
        if (!*date)
            return fail("\"" + *text + "\" is not a date YYYY-MM-DD", kUsage);
    }
    if (request.from && request.to && *request.from > *request.to)
        return fail("--from " + o.from + " is after --to " + o.to, kUsage);
    if (!o.salesman.empty()) {
        try {
            request.salesman = office::parseSalesman(o.salesman);
        } catch (const rs::Error& e) {
            return fail(e.what(), kUsage);
        }
    }
    for (const std::string& refusal :
         {office::targetRefusal(o.target), office::requestRefusal(request)})
        if (!refusal.empty())
            return fail(refusal, kUsage);
    const office::Report r = office::readReport(o.target, request);
    if (o.csv) {
        std::cout << rs::datatool::toCsv(rs::Table::fromRows(office::reportCsvRows(r)));
    } else {
        std::cout << office::reportText(r);
    }
    std::cout.flush();
    return std::cout ? 0 : fail("cannot write the report");
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Prepares and inspects the table files of a routesales data directory.",
                 "routesales-data"};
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

    ReportOptions reportOptions;
    auto* reportCmd =
        app.add_subcommand("report", "Totals from the office database by period and key");
    reportCmd->add_option("KIND", reportOptions.kind, "sales, payments or stock")
        ->required()
        ->check(CLI::IsMember({"sales", "payments", "stock"}));
    reportCmd->add_option("--db", reportOptions.target, "SQLite file or postgresql:// URI")
        ->required();
    reportCmd->add_option("--from", reportOptions.from, "First day, YYYY-MM-DD");
    reportCmd->add_option("--to", reportOptions.to, "Last day, YYYY-MM-DD");
    reportCmd->add_option("--salesman", reportOptions.salesman, "Only this salesman");
    reportCmd
        ->add_option("--by", reportOptions.by,
                     "day, customer, article or salesman (default: day; stock: article)")
        ->check(CLI::IsMember({"day", "customer", "article", "salesman"}));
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
                return rs::parseIsoDate(text) ? std::string()
                                              : "'" + text + "' is not a day as YYYY-MM-DD";
            },
            "YYYY-MM-DD"));
    archiveCmd->add_option(
        "--to", archiveTo,
        "Archive directory, added to when it holds an archive (default: archive/ beside DATA_DIR)");

    namespace dt = rs::datatool;
    return rs::tools::runTool(argc, argv, app, [&] {
        try {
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
                if (result.replaced > 0)
                    std::cerr
                        << "routesales-data: warning: " << result.replaced
                        << " character(s) outside Windows-1251 or not storable became \"?\"\n";
            } else if (*normalizeCmd) {
                auto changed = dt::normalizeFiles(normalizeFiles);
                for (std::size_t i = 0; i < changed.size(); ++i)
                    std::cout << normalizeFiles[i]
                              << (changed[i] ? ": rewritten\n" : ": unchanged\n");
            } else if (*initCmd) {
                dt::initDirectory(initDir, initDemo, initForce);
            } else if (*backupCmd) {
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
                for (const auto& name : r.missing)
                    std::cerr << "routesales-data: note: " << name
                              << " was missing from the data directory before the restore\n";
            } else if (*collectCmd) {
                return collect(collectDir, collectSalesman, collectTarget);
            } else if (*reportCmd) {
                return report(reportOptions);
            } else if (*archiveCmd) {
                dt::recover(archiveData);
                const rs::Day day = *rs::parseIsoDate(archiveBefore); // the option's check read it
                const std::string to =
                    archiveTo.empty() ? rs::archiveDirFor(archiveData) : archiveTo;
                std::cout << dt::archiveReport(rs::archiveBefore(archiveData, day, to),
                                               archiveBefore, to);
            } else if (*checkCmd) {
                auto findings = rs::checkDataDirectory(checkData);
                std::cout << dt::checkReport(findings, checkCsv);
                if (!checkCsv && findings.empty())
                    std::cout << checkData << ": nothing found\n";
                std::cout.flush();
                return findings.empty() ? 0 : kFailure;
            }
            return 0;
        } catch (const rs::DataInUse& e) {
            // The data tool speaks English: the in-use text of its own.
            return fail(dt::inUseText(e.dir()));
        }
    });
}
