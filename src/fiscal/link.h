#pragma once

// One command at a time to the device, with the protocol's retries: the same frame with the
// same SEQ after a NAK, a damaged answer or a silence; SYNs keep the wait alive; answers that
// are not ours are passed over.

#include "fiscal/protocol.h"
#include "fiscal/transport.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace rs::fiscal {

struct LinkLimits {
    std::chrono::milliseconds answerTimeout{500};
    // Sends of one frame before the device counts as silent: 10 x 500 ms stays well inside
    // the 30 s a salesman waits.
    int maxTries = 10;
    // A report may print for minutes; a device that sends SYNs for longer is stuck.
    std::chrono::milliseconds synLimit{std::chrono::minutes(5)};
};

class Link {
public:
    // lastSeq: the highest SEQ that may have been used before (kept in the journal). reserve
    // is called with a SEQ before any SEQ up to it is sent, so that it can be kept first.
    Link(Transport& transport, std::uint8_t lastSeq, std::function<void(std::uint8_t)> reserve,
         LinkLimits limits = {});

    // The device's answer to the command (its status may be a failure: the caller judges).
    // Throws FiscalError (NoAnswer) "Фискалното устройство не отговаря." when no answer of
    // ours came after maxTries sends or SYNs went on past synLimit, FiscalError (Input) for
    // a command that cannot be framed, and the transport's errors.
    Answer execute(int code, std::string_view data);

    // The SEQ of the last command sent; the start value before any.
    std::uint8_t lastSeq() const { return last_; }

private:
    std::uint8_t takeSeq();

    Transport& transport_;
    std::uint8_t last_;
    int reservedLeft_ = 0;
    std::function<void(std::uint8_t)> reserve_;
    LinkLimits limits_;
};

} // namespace rs::fiscal
