// routesales-fiscal-sim: a fiscal printer on a pseudo-terminal, for tests and for trying the
// program without a device. Prints the terminal's name on the first line of standard output.

#include "device.h"

#include "base/error.h"
#include "base/platform.h"
#include "storage/fileio.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Written by the signal handler and tested by the main loop and by the loop that paces SYNs.
// sig_atomic_t is a type a handler may write in one piece, and volatile makes each test read it
// afresh.
volatile std::sig_atomic_t stopRequested = 0;

// Only sets the flag, since little else is allowed in a signal handler. Closing the terminal and
// removing the link happen in ordinary code after the loop.
void onSignal(int) {
    stopRequested = 1;
}

// Turns off echo, line editing and character translation, so that protocol bytes pass through the
// terminal unchanged. A descriptor whose settings cannot be read is left as it is.
void makeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
}

std::set<int> frameSet(const std::vector<int>& v) {
    return {v.begin(), v.end()};
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"A fiscal printer on a pseudo-terminal that speaks the serial protocol of the "
                 "command lists.",
                 "routesales-fiscal-sim"};
    std::string stateFile, printoutFile, linkPath, password;
    std::vector<int> nak, drop, damage;
    std::vector<std::string> syns;
    rs::fiscalsim::Faults faults;
    bool refill = false;
    app.add_option("--state", stateFile, "File that keeps the device's memory across restarts")
        ->required();
    app.add_option("--printout", printoutFile, "Text file the printed documents are added to")
        ->required();
    app.add_option("--link", linkPath, "Symbolic link to the terminal to create (replaced)");
    app.add_option("--password", password,
                   "The operator password the device accepts (" +
                       std::string(rs::fiscal::kFactoryPassword) + ")");
    app.add_option("--nak", nak, "Answer NAK to frame N instead of running it");
    app.add_option("--drop", drop, "Run frame N and send no answer");
    app.add_option("--damage", damage, "Run frame N and answer with a wrong checksum");
    app.add_option("--syn", syns, "N:COUNT: send COUNT SYNs before the answer to frame N");
    app.add_option("--paper-out", faults.paperOutAt, "The paper runs out when frame N arrives");
    app.add_option("--power-off", faults.powerOffAfter,
                   "Run frame N, then lose power: answer nothing more, exit 3 when stopped");
    app.add_flag("--silent", faults.silent, "Never answer");
    int noiseMs = 0;
    app.add_option("--noise", noiseMs, "Send a noise byte every MS milliseconds, whatever comes")
        ->check(CLI::Range(1, 60000));
    app.add_flag("--zero-tender", faults.zeroTender,
                 "Report a tender of 0 for an open receipt before any payment");
    app.add_flag("--refill", refill, "Put paper in at start");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 returns 0 for --help after printing it, so asking for help succeeds. Every other
        // parse error becomes 2, the status a bad --syn gives as well.
        return app.exit(e) == 0 ? 0 : 2;
    }
    faults.nak = frameSet(nak);
    faults.drop = frameSet(drop);
    faults.damage = frameSet(damage);
    for (const auto& s : syns) {
        const auto colon = s.find(':');
        try {
            // "3:5" puts 5 SYNs before the answer to frame 3. "3" alone means 20 of them: with no
            // colon, substr(0, npos) is the whole text. A frame named twice keeps the last count,
            // and text that stoi cannot read throws.
            faults.syns[std::stoi(s.substr(0, colon))] =
                colon == std::string::npos ? 20 : std::stoi(s.substr(colon + 1));
        } catch (const std::exception&) {
            std::cerr << "routesales-fiscal-sim: --syn takes N:COUNT\n";
            return 2;
        }
    }

    try {
        rs::fiscalsim::DeviceMemory memory;
        // No state file means a first start with the default memory. One that does not decode
        // throws before keep() has run, so it is not overwritten.
        if (rs::platform::fileExists(stateFile))
            memory = rs::fiscalsim::decodeMemory(rs::readFile(stateFile, 1 << 20));
        if (refill)
            memory.paper = true;
        // Changed before the device is made, so the first keep() stores it: a password given once
        // still holds on later starts without the option. The same goes for --refill.
        if (!password.empty())
            memory.password = password;
        auto device = rs::fiscalsim::Device::switchedOn(memory, faults);

        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            throw rs::Error("Cannot create a pseudo-terminal.");
        const std::string slaveName = ::ptsname(master);
        // Held open so that a sender closing its side does not hang the line up.
        const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0)
            throw rs::Error("Cannot open " + slaveName + ".");
        makeRaw(master);
        makeRaw(slave);
        if (!linkPath.empty()) {
            ::unlink(linkPath.c_str());
            if (::symlink(slaveName.c_str(), linkPath.c_str()) != 0)
                throw rs::Error("Cannot create the link " + linkPath + ".");
        }
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        // endl flushes, so a test reading this through a pipe gets the name at once. By then raw
        // mode, the link and the signal handlers are in place.
        std::cout << slaveName << std::endl;

        // Replaces the state file with the whole memory, then appends the new printout.
        // takePrintout empties the device's copy, so no line is appended twice.
        auto keep = [&] {
            rs::platform::replaceFile(stateFile, rs::fiscalsim::encodeMemory(device.memory()));
            const std::string printed = device.takePrintout();
            if (!printed.empty()) {
                std::ofstream out(rs::platform::toPath(printoutFile),
                                  std::ios::binary | std::ios::app);
                out << printed;
            }
        };
        // Stores the start state, and any note printed at switch-on, even if no frame ever
        // arrives.
        keep();
        using Clock = std::chrono::steady_clock;
        const auto noiseEvery = std::chrono::milliseconds(noiseMs);
        auto nextNoise = Clock::now() + noiseEvery;
        auto noise = [&] {
            if (noiseMs == 0 || device.poweredOff() || Clock::now() < nextNoise)
                return;
            // Counted from the planned time and not from now, so a late call does not shift the
            // rhythm. After a long delay the overdue bytes go out one per call.
            nextNoise += noiseEvery;
            const char byte = '~';
            if (::write(master, &byte, 1) != 1)
                std::cerr << "routesales-fiscal-sim: write failed\n";
        };
        while (!stopRequested) {
            noise();
            int wait = 200;
            // The wait ends when the next noise byte is due: 50 ms ahead gives 50, overdue gives
            // 0, 1000 ms ahead gives 200. The 200 ms limit also bounds how long a stop request can
            // go unnoticed if its signal lands just before poll.
            if (noiseMs > 0)
                wait = static_cast<int>(std::clamp<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(nextNoise - Clock::now())
                        .count(),
                    0, 200));
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, wait) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) {
                // Keeps the loop from spinning when poll reports the terminal ready but read
                // brings nothing.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            const std::string out =
                device.receive(std::string_view(buf, static_cast<std::size_t>(n)));
            // What was done is kept before it is answered, as the device's memory is.
            keep();
            // A dead device still hangs on the cable: the sender meets silence, not a hang-up.
            if (device.poweredOff())
                continue;
            // Leading SYNs go out one by one, 60 ms apart, so 20 of them take about 1.2 s, with
            // noise in between when it is due. The rest of the answer follows in one write from
            // index i; after a stop request that write includes the SYNs not yet sent.
            std::size_t i = 0;
            for (; i < out.size() && out[i] == rs::fiscal::kSyn && !stopRequested; ++i) {
                noise();
                if (::write(master, &out[i], 1) != 1)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
            if (i < out.size() && ::write(master, out.data() + i, out.size() - i) < 0)
                std::cerr << "routesales-fiscal-sim: write failed\n";
        }
        ::close(slave);
        ::close(master);
        if (!linkPath.empty())
            ::unlink(linkPath.c_str());
        // Reached only after a stop signal, since a device without power keeps the loop running.
        // Status 3 tells the caller that the simulated power cut took place.
        if (device.poweredOff())
            return 3;
    } catch (const std::exception& e) {
        std::cerr << "routesales-fiscal-sim: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
