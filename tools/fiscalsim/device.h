#pragma once

// A fiscal printer that speaks the serial protocol, for tests and for trying the program
// without a device: its state survives restarts through a file, faults can be injected by
// frame number, and what it "prints" is kept as readable text.

#include "fiscal/commands.h"
#include "fiscal/protocol.h"
#include "fiscal/transport.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rs::fiscalsim {

// Frame numbers count every request frame received since the device was switched on, from 1.
struct Faults {
    std::set<int> nak;       // answer NAK instead of executing
    std::set<int> drop;      // execute, answer nothing
    std::set<int> damage;    // execute, answer with a wrong checksum
    std::map<int, int> syns; // frame -> SYNs sent before its answer
    int paperOutAt = 0;      // the paper runs out when this frame arrives
    int powerOffAfter = 0;   // execute this frame, then lose power without answering
    bool silent = false;     // never answer anything
    bool zeroTender = false; // report a tender of 0 for an open receipt before any payment
};

// What the device keeps across a power cut.
struct DeviceMemory {
    std::string password = std::string(fiscal::kFactoryPassword);
    int allReceipts = 0, fiscalReceipts = 0, closedFiscal = 0, cancelled = 0, zReports = 0;
    enum class Open { None, Fiscal, Service } open = Open::None;
    int items = 0;
    std::int64_t amount = 0; // hundredths
    std::optional<std::int64_t> tender;
    bool paper = true;
    std::uint8_t lastSeq = 0;
    std::string lastAnswer;
    bool operator==(const DeviceMemory&) const = default;
};

std::string encodeMemory(const DeviceMemory& m);
// Throws rs::Error for bytes encodeMemory did not make.
DeviceMemory decodeMemory(std::string_view bytes);

class Device {
public:
    explicit Device(DeviceMemory memory = {}, Faults faults = {});

    // The bytes the device sends back for the bytes from the host (answers, NAKs and SYNs in
    // order); nothing once the power is lost.
    std::string receive(std::string_view bytes);

    const DeviceMemory& memory() const { return memory_; }
    // The printout since switch-on, UTF-8 lines ending in LF; taken out by takePrintout.
    std::string takePrintout();
    bool poweredOff() const { return poweredOff_; }
    int frames() const { return frames_; }
    // Every well-formed request received since switch-on, repeats included.
    const std::vector<fiscal::Request>& received() const { return received_; }
    Faults& faults() { return faults_; }

    // A device switched on again after a power cut: the same memory, a note on paper when a
    // receipt was left open.
    static Device switchedOn(const DeviceMemory& memory, Faults faults = {});

private:
    std::string frame(std::string_view bytes);
    fiscal::Answer execute(const fiscal::Request& r);
    void print(const std::string& line);

    DeviceMemory memory_;
    Faults faults_;
    std::string pending_; // a frame begun
    std::string printout_;
    std::vector<fiscal::Request> received_;
    int frames_ = 0;
    int wrongPasswords_ = 0;
    bool poweredOff_ = false;
};

// The printed documents in a printout: closed fiscal receipts, cancelled ones, service ones.
struct PrintoutCount {
    int fiscal = 0, cancelled = 0, service = 0, reports = 0;
};
PrintoutCount countPrintout(std::string_view printout);

// The marks that open and close documents in the printout.
inline constexpr std::string_view kFiscalEnd = "=== КРАЙ НА ФИСКАЛЕН БОН";
inline constexpr std::string_view kCancelled = "=== АНУЛИРАН БОН";
inline constexpr std::string_view kServiceEnd = "=== КРАЙ НА СЛУЖЕБЕН БОН";
inline constexpr std::string_view kReport = "=== ОТЧЕТ";

// The device at the other end of an in-memory line, on a clock of its own: a read with
// nothing to come moves the clock on by its time-out instead of waiting.
class DeviceTransport : public fiscal::Transport {
public:
    explicit DeviceTransport(Device& device) : device_(device) {}
    // The sender dies (SenderKilled is thrown) right after its n-th write has reached the
    // device; 0: never.
    void killAfterWrites(int n) { killAfter_ = n; }
    struct SenderKilled {};

    void write(std::string_view bytes) override;
    std::string read(std::size_t max, std::chrono::milliseconds timeout) override;
    std::chrono::steady_clock::time_point now() const override { return clock_; }
    int writes() const { return writes_; }

private:
    Device& device_;
    std::string inbox_;
    std::chrono::steady_clock::time_point clock_{};
    int writes_ = 0, killAfter_ = 0;
};

} // namespace rs::fiscalsim
