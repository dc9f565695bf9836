#pragma once

// The fiscal printer as the program and the sender reach it: the port opened for each use,
// a job of command-list files, the device's reports.

#include "fiscal/printer.h"
#include "fiscal/transport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rs::fiscal {

// The device's settings and their defaults, for the program's settings file and the sender alike.
struct DeviceSettings {
    bool enabled = false; // SendToDevice=1
    std::string port = "COM0";
    int baud = 115200;
};

// What opens a port; tests put a simulated device behind it. Returns the previous opener; an
// empty one restores openSerialPort.
using PortOpener = std::function<std::unique_ptr<Transport>(const std::string& port, int baud)>;
PortOpener setPortOpener(PortOpener opener);

// Command lists larger than this are not a receipt of ours.
inline constexpr std::size_t kMaxListBytes = 1 << 20;

// One receipt per file, in order (parseCommandList, jobPartOf); each file's job id
// (fileJobId) of the same read goes to `ids` when given, and to `pathIds` the id journals of
// the first form gave it (its full path, size, modification time and checksum), so that a
// file printed or waiting before an update is known after it. Throws FiscalError (Input)
// naming the file, rs::Error when a file cannot be read.
std::vector<JobPart> jobFromFiles(const std::vector<std::string>& paths,
                                  std::vector<std::string>* ids = nullptr,
                                  std::vector<std::string>* pathIds = nullptr);

// The identity of a command-list file as a job: the file on disk (device and file number,
// never the text of its path, so that every spelling, folder or link of it names one job),
// its size, last write time and checksum. Throws rs::Error when it cannot be read.
std::string fileJobId(const std::string& path);

// Records the job (recordJob), opens the port and prints it (FiscalPrinter::print). Throws
// FiscalError; a job recorded stays in the journal.
FiscalPrinter::Outcome printJob(const DeviceSettings& device, const std::string& journalPath,
                                const std::string& id, const std::vector<JobPart>& parts,
                                const std::string& label = {},
                                const std::vector<std::string>& keys = {});

// The labels of the journal's waiting jobs once printed (the port is not opened when none
// waits). Throws FiscalError; the jobs not printed stay in the journal.
std::vector<std::string> finishPendingJob(const DeviceSettings& device,
                                          const std::string& journalPath);

enum class DeviceReport { Daily, Financial, Monthly };
// 69 "0" (Z), 69 "2" (X), or 79 "MMYY" for the calendar month before the given one.
Command reportCommand(DeviceReport report, int year, int month);

// Opens the port, finishes an unfinished job, then runs the report. Throws FiscalError.
void printReport(const DeviceSettings& device, const std::string& journalPath, DeviceReport report,
                 int year, int month);

// Opens the port and reads the state (74, 76) without finishing anything. Throws FiscalError.
DeviceState readDeviceState(const DeviceSettings& device, const std::string& journalPath);

// ---- the program's device ----

// The job id of a sale: "продажба " + its id.
std::string saleJobId(std::int32_t saleId);

// What the start says about the journal's unfinished job; empty text when the device is off
// or there was none.
struct StartNotice {
    bool failed = false;
    std::string text;
};
StartNotice finishAtStart(const DeviceSettings& device, const std::string& journalPath);

// A report from the fiscal reports window: sent when the device is on. The error text when it
// failed; none when it was printed or the device is off.
std::optional<std::string> programReport(const DeviceSettings& device,
                                         const std::string& journalPath, DeviceReport report,
                                         int year, int month);

} // namespace rs::fiscal
