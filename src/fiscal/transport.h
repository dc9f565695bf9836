#pragma once

// The byte pipe to the fiscal device: a serial port in the program, a simulated device in
// tests. Every read has a time-out, so no wait on a device is unbounded.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace rs::fiscal {

class Transport {
public:
    virtual ~Transport() = default;
    // Sends every byte. Throws FiscalError (Port) when the port fails.
    virtual void write(std::string_view bytes) = 0;
    // Up to max bytes that have come, waiting at most timeout for the first; empty when
    // none came in time. Throws FiscalError (Port) when the port fails.
    virtual std::string read(std::size_t max, std::chrono::milliseconds timeout) = 0;
    // The clock the waits are measured on; a simulated device may run its own.
    virtual std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::now();
    }
};

// Speeds a port may be set to.
bool isSupportedBaud(int baud);

// The port by the name the system gives it ("COM3", "/dev/ttyUSB0", "/dev/pts/5"), opened
// for this program alone, raw, 8 data bits, no parity, 1 stop bit, at the speed. Throws
// FiscalError (Port) "Портът PORT не може да бъде отворен: reason." when it cannot be
// opened or set, or the speed is not supported.
std::unique_ptr<Transport> openSerialPort(const std::string& port, int baud);

} // namespace rs::fiscal
