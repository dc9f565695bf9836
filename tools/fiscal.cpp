// routesales-fiscal: sends command-list files to the fiscal printer, each exactly once, and
// asks it for its state and its reports. The options, the listing of the journal's jobs and
// the retry and drop of one; the printing itself is in src/fiscal.

#include "commandline.h"

#include "base/datetime.h"
#include "base/paths.h"
#include "base/platform.h"
#include "fiscal/device.h"
#include "fiscal/transport.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

namespace {

using rs::tools::kFailure;

// The int it returns serves as the handler's result, so a command can end with `return fail(...)`.
// The loop of `send` ignores it once, to go on to the next file.
int fail(const std::string& message) {
    return rs::tools::fail("routesales-fiscal", message);
}

// The journal the program keeps beside itself, so that both count the same SEQs and jobs.
std::string defaultJournal() {
    const std::string self = rs::platform::programFile();
    const auto dir = rs::platform::toPath(self).parent_path();
    std::string d = self.empty() ? std::string() : rs::platform::fromPath(dir);
    // A root such as "/" ends in a separator already. With no program path `d` must stay empty: a
    // separator added to it would make the journal's directory the root.
    if (!d.empty() && d.back() != '/' && d.back() != '\\')
        d += static_cast<char>(std::filesystem::path::preferred_separator);
    return rs::fiscal::journalPathIn(d);
}

} // namespace

// The options write into the locals below by reference and the handler at the end reads them, so
// these must stay in scope until runTool returns.
int main(int argc, char** argv) {
    CLI::App app{"Sends command-list files to the fiscal printer, each exactly once.",
                 "routesales-fiscal"};
    // Exactly one subcommand is accepted, so the handler can test them in turn and take `report`
    // as the one left over.
    app.require_subcommand(1);

    rs::fiscal::DeviceSettings device;
    device.enabled = true;
    // Filled in before the options are bound: --journal replaces the value when given, and
    // otherwise the default stands.
    std::string journal = defaultJournal();
    auto journalOption = [&](CLI::App* cmd) {
        cmd->add_option("--journal", journal,
                        "The print-job journal (default: beside the program)");
    };
    // For the commands that talk to the printer. `jobs` and `drop` work on the journal alone, so
    // they take journalOption by itself and ask for no port.
    auto common = [&](CLI::App* cmd) {
        cmd->add_option("--port", device.port,
                        "The port as the system names it: COM3, /dev/ttyUSB0")
            ->required();
        cmd->add_option("--baud", device.baud,
                        "Speed (default " + std::to_string(device.baud) + ")")
            ->check(CLI::IsMember({1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}));
        journalOption(cmd);
    };

    std::vector<std::string> files;
    bool retryPassword = false;
    auto* send = app.add_subcommand("send", "Print each command-list file as one job, in order");
    send->add_option("FILE", files, "Command-list files (test_ticket.txt, test_invoice.txt)")
        ->required();
    send->add_flag("--retry-password", retryPassword,
                   "Send an open command again although the device refused its password once");
    common(send);

    auto* status = app.add_subcommand("status", "Show the device's state");
    common(status);

    std::string reportName;
    auto* report = app.add_subcommand(
        "report", "daily: Z report; financial: X report; monthly: fiscal memory, last month");
    report->add_option("KIND", reportName, "daily, financial or monthly")
        ->required()
        ->check(CLI::IsMember({"daily", "financial", "monthly"}));
    common(report);

    auto* jobs = app.add_subcommand("jobs", "List the jobs waiting, set aside or dropped");
    journalOption(jobs);

    // Shared by `retry` and `drop`, which cannot both be on one command line.
    std::uint32_t jobNumber = 0;
    auto* retry = app.add_subcommand("retry", "Put a job set aside back in the queue and print");
    retry->add_option("ID", jobNumber, "The job's number (routesales-fiscal jobs)")->required();
    common(retry);

    auto* drop = app.add_subcommand("drop", "Drop a job: it stays listed, never printed");
    drop->add_option("ID", jobNumber, "The job's number (routesales-fiscal jobs)")->required();
    journalOption(drop);

    return rs::tools::runTool(argc, argv, app, [&] {
        namespace fi = rs::fiscal;
        // A damaged journal is named as such, before any port is opened.
        fi::Journal known;
        try {
            known = fi::loadJournal(journal);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        // A CLI::App converts to true when its subcommand was given.
        if (*jobs) {
            for (const auto& j : known.jobs) {
                const char* state = j.state == fi::PendingJob::State::Waiting ? "чака"
                                    : j.state == fi::PendingJob::State::Refused ? "оставен настрана"
                                                                                : "премахнат";
                // Tab-separated columns. The tab before the reason is written only when there is a
                // reason, so other lines have three columns and no trailing tab.
                std::cout << j.number << '\t' << state << '\t' << j.label
                          << (j.reason.empty() ? "" : "\t") << j.reason << '\n';
            }
            if (known.jobs.empty())
                std::cout << "Няма чакащи, оставени настрана или премахнати печати.\n";
            return 0;
        }
        if (*retry || *drop) {
            // `job` points into `known`, so a change made through it is part of what saveJournal
            // writes below.
            fi::PendingJob* job = fi::findJob(known, jobNumber);
            if (!job)
                return fail("Няма печат № " + std::to_string(jobNumber) + " в дневника " + journal +
                            ".");
            // A waiting job is in the queue already and a dropped one stays dropped, so only the
            // refused state can be retried.
            if (*retry && job->state != fi::PendingJob::State::Refused)
                return fail("Печат № " + std::to_string(jobNumber) + " не е оставен настрана.");
            try {
                if (*drop) {
                    fi::dropJob(known, jobNumber);
                    fi::saveJournal(journal, known);
                    std::cout << "Печат № " << jobNumber << " е премахнат.\n";
                    return 0;
                }
                // finishPendingJob is given the journal's path, not `known`, so the job must be
                // saved as waiting before the call. The old reason goes too, or the listing would
                // show it beside a waiting job.
                job->state = fi::PendingJob::State::Waiting;
                job->reason.clear();
                fi::saveJournal(journal, known);
                for (const auto& label : fi::finishPendingJob(device, journal))
                    std::cout << label << ": printed\n";
                // The journal is read again because printing may have set the job aside once more.
                // Assigning to `known` replaces the list `job` pointed into, so `job` must not be
                // used from here on. A job no longer in the journal gives null and counts as done.
                const fi::PendingJob* left =
                    fi::findJob(known = fi::loadJournal(journal), jobNumber);
                if (left && left->state == fi::PendingJob::State::Refused)
                    return fail(fi::setAsideText(*left));
                return 0;
            } catch (const std::exception& e) {
                return fail(device.port + ": " + e.what());
            }
        }
        if (*send) {
            if (retryPassword) {
                try {
                    // Saved before the first file, since printJob too is given the path and not
                    // `known`.
                    known.refusedOpen.clear();
                    fi::saveJournal(journal, known);
                } catch (const std::exception& e) {
                    return fail(journal + ": " + e.what());
                }
            }
            // Stays 0 unless a job is set aside; a later file that prints does not reset it.
            int code = 0;
            for (const auto& file : files) {
                std::vector<fi::JobPart> parts;
                std::vector<std::string> ids, pathIds;
                try {
                    // One file per call makes each file a job of its own. A file that cannot be
                    // turned into a job ends the run here: those before it have been handled,
                    // those after it are not tried.
                    parts = fi::jobFromFiles({file}, &ids, &pathIds);
                } catch (const std::exception& e) {
                    return fail(e.what()); // names the file already
                }
                try {
                    // An outcome other than Printed is reported as already printed and leaves the
                    // exit code alone, so the same command can be repeated after an interruption.
                    const auto outcome =
                        fi::printJob(device, journal, ids.front(), parts, file, pathIds);
                    std::cout << file
                              << (outcome == fi::FiscalPrinter::Outcome::Printed
                                      ? ": printed\n"
                                      : ": already printed\n");
                } catch (const fi::JobSetAside& e) {
                    // Set aside: the files after it still print.
                    fail(rs::quotedPath(file) + ": " + e.what());
                    code = kFailure;
                } catch (const std::exception& e) {
                    // Any other failure, unlike a job set aside, stops the run, and the remaining
                    // files are not sent.
                    return fail(rs::quotedPath(file) + ": " + e.what());
                }
            }
            return code;
        }
        try {
            if (*status) {
                for (const auto& line : fi::describeState(fi::readDeviceState(device, journal)))
                    std::cout << line << '\n';
                return 0;
            }
            const rs::DateTime today = rs::platform::localNow();
            // The option's check admits just three names, so what is neither daily nor financial
            // is monthly.
            const auto kind = reportName == "daily"       ? fi::DeviceReport::Daily
                              : reportName == "financial" ? fi::DeviceReport::Financial
                                                          : fi::DeviceReport::Monthly;
            // Today's year and month are passed for every kind of report, as the local clock of
            // this computer has them.
            fi::printReport(device, journal, kind, today.year, today.month);
            return 0;
        } catch (const fi::FiscalError& e) {
            // The port's own faults name it already.
            return fail(e.kind() == fi::FiscalError::Kind::Port ? std::string(e.what())
                                                                : device.port + ": " + e.what());
        } catch (const std::exception& e) {
            return fail(device.port + ": " + e.what());
        }
    });
}
