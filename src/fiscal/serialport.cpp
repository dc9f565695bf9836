// The serial port: termios on POSIX systems, the communications API on Windows. The only
// file of the fiscal printer that knows the operating system.

#include "fiscal/protocol.h"
#include "fiscal/transport.h"

#include "base/platform.h"

#include <algorithm>
#include <cstring>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace rs::fiscal {

namespace {

constexpr int kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

[[noreturn]] void cannotOpen(const std::string& port, const std::string& why) {
    throw FiscalError(FiscalError::Kind::Port,
                      "Портът " + port + " не може да бъде отворен: " + why + ".");
}

[[noreturn]] void portFailed(const std::string& port, const std::string& why) {
    throw FiscalError(FiscalError::Kind::Port, "Грешка на порта " + port + ": " + why + ".");
}

} // namespace

bool isSupportedBaud(int baud) {
    return std::find(std::begin(kBauds), std::end(kBauds), baud) != std::end(kBauds);
}

#ifdef _WIN32

namespace {

std::string lastError() {
    return "системна грешка " + std::to_string(GetLastError());
}

class WinPort : public Transport {
public:
    WinPort(HANDLE h, std::string name) : h_(h), name_(std::move(name)) {}
    ~WinPort() override { CloseHandle(h_); }

    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!WriteFile(h_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
                portFailed(name_, lastError());
            if (written == 0)
                portFailed(name_, "нищо не е записано");
            bytes.remove_prefix(written);
        }
    }

    std::string read(std::size_t max, std::chrono::milliseconds timeout) override {
        // Returns as soon as a byte has come, or after the constant part of the time-out.
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant =
            static_cast<DWORD>(std::clamp<long long>(timeout.count(), 1, 60000));
        t.WriteTotalTimeoutConstant = 5000;
        if (!SetCommTimeouts(h_, &t))
            portFailed(name_, lastError());
        std::string buf(std::min<std::size_t>(max, 4096), '\0');
        DWORD got = 0;
        if (!ReadFile(h_, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr))
            portFailed(name_, lastError());
        buf.resize(got);
        return buf;
    }

private:
    HANDLE h_;
    std::string name_;
};

} // namespace

std::unique_ptr<Transport> openSerialPort(const std::string& port, int baud) {
    if (!isSupportedBaud(baud))
        cannotOpen(port, "скоростта " + std::to_string(baud) + " не се поддържа");
    // COM10 and above are reachable only through the device namespace; it serves all.
    std::wstring path = platform::toPath(port).wstring();
    if (path.rfind(L"\\\\.\\", 0) != 0)
        path = L"\\\\.\\" + path;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        cannotOpen(port, lastError());
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        const std::string why = lastError();
        CloseHandle(h);
        cannotOpen(port, why);
    }
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb)) {
        const std::string why = lastError();
        CloseHandle(h);
        cannotOpen(port, why);
    }
    // Until the first read sets them, the default time-outs would let a write wait for ever.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.WriteTotalTimeoutConstant = 5000;
    if (!SetCommTimeouts(h, &t)) {
        const std::string why = lastError();
        CloseHandle(h);
        cannotOpen(port, why);
    }
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return std::make_unique<WinPort>(h, port);
}

#else

namespace {

speed_t speedOf(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    default:
        return B115200;
    }
}

class PosixPort : public Transport {
public:
    PosixPort(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    ~PosixPort() override {
        // A terminal (or a port another program set up) is left as it was found.
        if (saved_)
            ::tcsetattr(fd_, TCSANOW, &*saved_);
        ::close(fd_);
    }
    void keepSettings(const termios& t) { saved_ = t; }

    void write(std::string_view bytes) override {
        // A frame is a few hundred bytes: at the slowest speed well inside this, in all.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now());
                pollfd p{fd_, POLLOUT, 0};
                if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                    portFailed(name_, "портът не приема данни");
                continue;
            }
            if (n <= 0)
                portFailed(name_, std::strerror(errno));
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        // The answer's wait starts once the frame is on the line, whatever the speed.
        ::tcdrain(fd_);
    }

    std::string read(std::size_t max, std::chrono::milliseconds timeout) override {
        pollfd p{fd_, POLLIN, 0};
        const int ready =
            ::poll(&p, 1, static_cast<int>(std::clamp<long long>(timeout.count(), 0, 60000)));
        if (ready < 0 && errno != EINTR)
            portFailed(name_, std::strerror(errno));
        if (ready <= 0)
            return {};
        std::string buf(std::min<std::size_t>(max, 4096), '\0');
        const ssize_t n = ::read(fd_, buf.data(), buf.size());
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return {};
        if (n < 0)
            portFailed(name_, std::strerror(errno));
        // A hung-up line reads 0 at once; the caller's deadline still bounds the wait.
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }

private:
    int fd_;
    std::string name_;
    std::optional<termios> saved_;
};

} // namespace

std::unique_ptr<Transport> openSerialPort(const std::string& port, int baud) {
    if (!isSupportedBaud(baud))
        cannotOpen(port, "скоростта " + std::to_string(baud) + " не се поддържа");
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        cannotOpen(port, std::strerror(errno));
    // Owns the descriptor from here: every way out closes it and restores what was changed.
    auto opened = std::make_unique<PosixPort>(fd, port);
    auto fail = [&](const char* why) {
        const int err = errno;
        opened.reset();
        cannotOpen(port, std::string(why) + std::strerror(err));
    };
    if (!::isatty(fd)) {
        opened.reset();
        cannotOpen(port, "не е сериен порт");
    }
    // One sender at a time: a second one would mix its SEQs with ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        fail("зает е от друга програма: ");
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        fail("");
    opened->keepSettings(t);
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speedOf(baud));
    ::cfsetospeed(&t, speedOf(baud));
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        fail("");
    ::tcflush(fd, TCIOFLUSH);
    return opened;
}

#endif

} // namespace rs::fiscal
