#include "fiscal/device.h"

#include "base/platform.h"
#include "storage/commit.h"
#include "storage/fileio.h"

#include <cstdio>
#include <filesystem>
#include <utility>

namespace rs::fiscal {

namespace {

PortOpener& opener() {
    static PortOpener o;
    return o;
}

DeviceSettings& programDeviceRef() {
    static DeviceSettings d;
    return d;
}

std::unique_ptr<Transport> open(const DeviceSettings& d) {
    return opener() ? opener()(d.port, d.baud) : openSerialPort(d.port, d.baud);
}

} // namespace

PortOpener setPortOpener(PortOpener o) {
    return std::exchange(opener(), std::move(o));
}

std::vector<JobPart> jobFromFiles(const std::vector<std::string>& paths) {
    std::vector<JobPart> parts;
    for (const auto& path : paths) {
        std::string bytes;
        try {
            bytes = readFile(path, kMaxListBytes);
        } catch (const FileTooLarge&) {
            throw FiscalError(FiscalError::Kind::Input, path + ": файлът е твърде голям.");
        }
        try {
            parts.push_back(jobPartOf(parseCommandList(bytes)));
        } catch (const FiscalError& e) {
            throw FiscalError(FiscalError::Kind::Input, path + ": " + e.what());
        }
    }
    return parts;
}

std::string fileJobId(const std::string& path) {
    const std::string bytes = readFile(path, kMaxListBytes);
    std::error_code ec;
    const auto p = platform::toPath(path);
    const auto full = std::filesystem::absolute(p, ec);
    const auto time = std::filesystem::last_write_time(p, ec);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(detail::crc32(bytes)));
    return platform::fromPath(ec ? p : full) + "|" + std::to_string(bytes.size()) + "|" +
           std::to_string(time.time_since_epoch().count()) + "|" + crc;
}

FiscalPrinter::Outcome printJob(const DeviceSettings& device, const std::string& journalPath,
                                const std::string& id, const std::vector<JobPart>& parts) {
    recordJob(journalPath, id, parts);
    auto port = open(device);
    FiscalPrinter printer(*port, journalPath);
    return printer.print(id, parts);
}

std::optional<std::string> finishPendingJob(const DeviceSettings& device,
                                            const std::string& journalPath) {
    if (!loadJournal(journalPath).job)
        return std::nullopt;
    auto port = open(device);
    FiscalPrinter printer(*port, journalPath);
    return printer.finishPending();
}

Command reportCommand(DeviceReport report, int year, int month) {
    switch (report) {
    case DeviceReport::Daily:
        return {69, "0"};
    case DeviceReport::Financial:
        return {69, "2"};
    case DeviceReport::Monthly:
        break;
    }
    if (--month < 1) {
        month = 12;
        --year;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d%02d", month % 100, ((year % 100) + 100) % 100);
    return {79, buf};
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

const DeviceSettings& programDevice() {
    return programDeviceRef();
}

void setProgramDevice(const DeviceSettings& device) {
    programDeviceRef() = device;
}

std::string saleJobId(std::int32_t saleId) {
    return "продажба " + std::to_string(saleId);
}

StartNotice finishAtStart(const DeviceSettings& device, const std::string& journalPath) {
    if (!device.enabled)
        return {};
    std::string id;
    try {
        const Journal j = loadJournal(journalPath);
        if (!j.job)
            return {};
        id = j.job->id;
        finishPendingJob(device, journalPath);
        return {false, "Незавършеният печат (" + id + ") е довършен на фискалното устройство."};
    } catch (const std::exception& e) {
        return {true, "Незавършеният печат" + (id.empty() ? std::string() : " (" + id + ")") +
                          " не е довършен: " + e.what()};
    }
}

std::optional<std::string> programReport(const DeviceSettings& device,
                                         const std::string& journalPath, DeviceReport report,
                                         int year, int month) {
    if (!device.enabled)
        return std::nullopt;
    try {
        printReport(device, journalPath, report, year, month);
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string("Отчетът не е отпечатан: ") + e.what();
    }
}

} // namespace rs::fiscal
