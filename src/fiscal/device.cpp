/*
 * Carries jobs, reports and state reads from the program to the fiscal printer, opening the port
 * anew for each use. Command-list files become receipt parts and job ids; printJob puts them in
 * the journal before it touches the port, then hands over to a FiscalPrinter working on the same
 * journal path. What a cut-off print left behind therefore lives in the journal file, not in
 * memory, and a later call picks it up from there. The last functions wrap these steps for the
 * program: they do nothing when the device is disabled and turn exceptions into text for the user.
 */
#include "fiscal/device.h"

#include "base/checksum.h"
#include "base/linecodec.h"
#include "base/paths.h"
#include "base/platform.h"
#include "fiscal/commands.h"
#include "storage/fileio.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace rs::fiscal {

namespace {

// A function-local static is built at the first call, so it is ready even if another file's static
// initialiser sets an opener.
PortOpener& opener() {
    static PortOpener o;
    return o;
}

std::unique_ptr<Transport> open(const DeviceSettings& d) {
    // An empty std::function tests false, which is how the serial port becomes the default.
    return opener() ? opener()(d.port, d.baud) : openSerialPort(d.port, d.baud);
}

} // namespace

PortOpener setPortOpener(PortOpener o) {
    return std::exchange(opener(), std::move(o));
}

namespace {

// The checksum and size make an edited file a new job even when it stays the same file on disk.
// Ids are compared as whole strings with those kept in the journal, so a change to the order or
// spacing here would make printed files look new.
std::string jobIdOf(const platform::FileIdentity& file, const std::string& bytes) {
    return "file " + std::to_string(file.device) + ":" + std::to_string(file.index) + " " +
           std::to_string(bytes.size()) + " " + std::to_string(file.modified) + " " +
           codec::hex32(crc32(bytes));
}

// The id journals of the first form gave a file: its path text made full.
std::string pathJobIdOf(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    const auto p = platform::toPath(path);
    const auto full = std::filesystem::absolute(p, ec);
    const auto time = std::filesystem::last_write_time(p, ec);
    // Must stay exactly as the old journals have it, separators included: it serves only to match
    // ids already stored.
    return platform::fromPath(ec ? p : full) + "|" + std::to_string(bytes.size()) + "|" +
           std::to_string(time.time_since_epoch().count()) + "|" + codec::hex32(crc32(bytes));
}

std::string readList(const std::string& path, platform::FileIdentity& identity) {
    try {
        return readFile(path, kMaxListBytes, Links::Follow, &identity);
    } catch (const FileTooLarge&) {
        throw FiscalError(FiscalError::Kind::Input, quotedPath(path) + ": файлът е твърде голям.");
    }
}

} // namespace

std::vector<JobPart> jobFromFiles(const std::vector<std::string>& paths,
                                  std::vector<std::string>* ids,
                                  std::vector<std::string>* pathIds) {
    std::vector<JobPart> parts;
    for (const auto& path : paths) {
        platform::FileIdentity identity;
        const std::string bytes = readList(path, identity);
        // The parser knows only the bytes, so its error is thrown again here with the file's name
        // in front.
        try {
            parts.push_back(jobPartOf(parseCommandList(bytes)));
        } catch (const FiscalError& e) {
            throw FiscalError(FiscalError::Kind::Input, quotedPath(path) + ": " + e.what());
        }
        // Reached only once the file has parsed, so ids and parts grow in step. The lists are
        // appended to, not cleared: a caller passing a filled one has to allow for the offset.
        if (ids)
            ids->push_back(jobIdOf(identity, bytes));
        if (pathIds)
            pathIds->push_back(pathJobIdOf(path, bytes));
    }
    return parts;
}

std::string fileJobId(const std::string& path) {
    platform::FileIdentity identity;
    const std::string bytes = readList(path, identity);
    return jobIdOf(identity, bytes);
}

FiscalPrinter::Outcome printJob(const DeviceSettings& device, const std::string& journalPath,
                                const std::string& id, const std::vector<JobPart>& parts,
                                const std::string& label, const std::vector<std::string>& keys) {
    // Recorded before the port is opened: if opening fails, the job is already waiting in the
    // journal for the next print.
    recordJob(journalPath, id, parts, label, keys);
    auto port = open(device);
    FiscalPrinter printer(*port, journalPath);
    return printer.print(id, parts, label, keys);
}

std::vector<std::string> finishPendingJob(const DeviceSettings& device,
                                          const std::string& journalPath) {
    // Only Waiting jobs count; a queue of refused or dropped ones leaves the port closed.
    if (!hasWaitingJob(loadJournal(journalPath)))
        return {};
    auto port = open(device);
    // Declared after the port, so it is destroyed first and the transport outlives it.
    FiscalPrinter printer(*port, journalPath);
    return printer.finishPending();
}

Command reportCommand(DeviceReport report, int year, int month) {
    switch (report) {
    case DeviceReport::Daily:
        return {cmd::kDailyReport, "0"};
    case DeviceReport::Financial:
        return {cmd::kDailyReport, "2"};
    case DeviceReport::Monthly:
        break;
    }
    // The report covers the month before the given one. For January 2025, month goes from 1 to 0,
    // so it becomes 12 of 2024 and the data is "1224"; for March 2025 it is "0225".
    if (--month < 1) {
        month = 12;
        --year;
    }
    char buf[8];
    // The remainders hold each field to two digits, so four characters and the terminator fit the
    // buffer; adding 100 keeps a negative year's remainder from printing a minus sign.
    std::snprintf(buf, sizeof buf, "%02d%02d", month % 100, ((year % 100) + 100) % 100);
    return {cmd::kMemoryReport, buf};
}

void printReport(const DeviceSettings& device, const std::string& journalPath, DeviceReport report,
                 int year, int month) {
    const Command c = reportCommand(report, year, month);
    auto port = open(device);
    FiscalPrinter printer(*port, journalPath);
    printer.command(c.code, c.data);
}

DeviceState readDeviceState(const DeviceSettings& device, const std::string& journalPath) {
    auto port = open(device);
    FiscalPrinter printer(*port, journalPath);
    return printer.readState();
}

std::string saleJobId(std::int32_t saleId) {
    return "продажба " + std::to_string(saleId);
}

StartNotice finishAtStart(const DeviceSettings& device, const std::string& journalPath) {
    if (!device.enabled)
        return {};
    // Declared outside the try so that the catch can name the jobs. If the journal itself cannot
    // be read it is still empty, and the message leaves the brackets out.
    std::string labels;
    try {
        std::vector<std::uint32_t> waiting;
        for (const auto& job : loadJournal(journalPath).jobs)
            if (job.state == PendingJob::State::Waiting) {
                labels += (labels.empty() ? "" : ", ") + job.label;
                waiting.push_back(job.number);
            }
        if (labels.empty())
            return {};
        finishPendingJob(device, journalPath);
        std::string aside;
        // Loaded again because the printing changed the file, not the copy read above. Matching
        // against the numbers gathered earlier reports only jobs refused in this run, not those
        // set aside before it.
        for (const auto& job : loadJournal(journalPath).jobs)
            if (job.state == PendingJob::State::Refused &&
                std::find(waiting.begin(), waiting.end(), job.number) != waiting.end())
                aside += "\r\n" + setAsideText(job);
        return {!aside.empty(), "Незавършеният печат (" + labels +
                                    ") е довършен на фискалното устройство." + aside};
    } catch (const std::exception& e) {
        return {true, "Незавършеният печат" +
                          (labels.empty() ? std::string() : " (" + labels + ")") +
                          " не е довършен: " + e.what()};
    }
}

std::optional<std::string> programReport(const DeviceSettings& device,
                                         const std::string& journalPath, DeviceReport report,
                                         int year, int month) {
    if (!device.enabled)
        return std::nullopt;
    // Nothing derived from std::exception leaves here; the window gets the reason as text.
    try {
        printReport(device, journalPath, report, year, month);
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string("Отчетът не е отпечатан: ") + e.what();
    }
}

} // namespace rs::fiscal
