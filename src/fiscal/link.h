#pragma once

// One command at a time to the device, with the protocol's retries: the same frame with the
// same SEQ after a NAK, a damaged answer or a silence; SYNs keep the wait alive; answers that
// are not ours are passed over. Whatever the device sends, a command ends within its limit
// and a job's commands within the job's.

#include "fiscal/protocol.h"
#include "fiscal/transport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace rs::fiscal {

struct LinkLimits {
    std::chrono::milliseconds answerTimeout{500};
    // Sends of one frame before the device counts as silent: 10 x 500 ms stays well inside
    // the 30 s a salesman waits.
    int maxTries = 10;
    // All of one command: its sends, SYNs, noise and answers not ours. A receipt's command
    // answers in well under a second, its close after printing in a few; 30 s is what a
    // salesman waits.
    std::chrono::milliseconds commandLimit{std::chrono::seconds(30)};
    // A report (isLongCommand) prints for minutes behind SYNs; longer, the device is stuck.
    std::chrono::milliseconds reportLimit{std::chrono::minutes(5)};
    // A job's commands together: a base for the closes and their printing, and a second per
    // command, several times what a printed line takes, so that a long invoice still fits.
    std::chrono::milliseconds jobBase{std::chrono::seconds(60)};
    std::chrono::milliseconds jobPerCommand{std::chrono::seconds(1)};
    std::chrono::milliseconds jobLimit(std::size_t commands) const {
        return jobBase + jobPerCommand * static_cast<long long>(commands);
    }
};

class Link {
public:
    // lastSeq: the highest SEQ that may have been used before (kept in the journal). reserve
    // is called with a SEQ before any SEQ up to it is sent, so that it can be kept first.
    Link(Transport& transport, std::uint8_t lastSeq, std::function<void(std::uint8_t)> reserve,
         LinkLimits limits = {});

    // The device's answer to the command (its status may be a failure: the caller judges).
    // Throws FiscalError (NoAnswer) "Фискалното устройство не отговаря." when no answer of
    // ours came after maxTries sends, another NoAnswer text when the command's or the job's
    // limit passed first, FiscalError (Input) for a command that cannot be framed, and the
    // transport's errors.
    Answer execute(int code, std::string_view data);

    // Holds every command to a job of that many commands while it lives.
    class JobBound {
    public:
        JobBound(Link& link, std::size_t commands);
        ~JobBound();
        JobBound(const JobBound&) = delete;
        JobBound& operator=(const JobBound&) = delete;

    private:
        Link& link_;
    };

    // The SEQ of the last command sent; the start value before any.
    std::uint8_t lastSeq() const { return last_; }

private:
    std::uint8_t takeSeq();

    Transport& transport_;
    std::uint8_t last_;
    int reservedLeft_ = 0;
    std::function<void(std::uint8_t)> reserve_;
    LinkLimits limits_;
    struct JobEnd {
        std::chrono::steady_clock::time_point at;
        std::chrono::milliseconds limit;
    };
    std::optional<JobEnd> jobEnd_;
};

} // namespace rs::fiscal
