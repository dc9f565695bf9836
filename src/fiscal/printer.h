#pragma once

// Print jobs on the fiscal device, each exactly once: the journal is written before the
// first byte of a job goes out, and before any new work the device's state decides how an
// unfinished job ends (closed, cancelled and printed again, or found complete).

#include "fiscal/journal.h"
#include "fiscal/link.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rs::fiscal {

// The commands of a command-list file ("CMD->code->data" lines, CR LF or LF, Windows-1251);
// empty lines at its end are passed over.
// Throws FiscalError (Input) naming the line when a line has another form, a code outside
// 32..255, or a control character other than TAB in its data.
std::vector<Command> parseCommandList(std::string_view bytes);

// The list as one receipt: a fiscal one when it opens with 48 and closes with 56, a service
// one when it opens with 38 and closes with 39, in both cases with no other open or close
// command between. Throws FiscalError (Input) otherwise.
JobPart jobPartOf(std::vector<Command> commands);

// A signed amount in hundredths from an answer ("+1250", "-3", "12.50"); none when the text
// is not one.
std::optional<std::int64_t> parseAmount(std::string_view s);

// What the device says about itself (74 and 76).
struct DeviceState {
    Status status;
    bool fiscalOpen = false;
    bool serviceOpen = false;
    int items = 0;
    std::int64_t amount = 0;            // hundredths
    std::optional<std::int64_t> tender; // hundredths, once a payment was made
    bool paid() const { return tender && *tender >= amount; }
};

// The state in Bulgarian words, one line each: receipt open, paper, fiscal memory, then the
// status's other texts.
std::vector<std::string> describeState(const DeviceState& s);

// Puts the job into the journal as the one to print when the journal holds none and has not
// printed it, so that it is not lost when the port or the device fails before it starts.
// Throws as loadJournal and saveJournal.
void recordJob(const std::string& journalPath, const std::string& id,
               const std::vector<JobPart>& parts);

class FiscalPrinter {
public:
    // Reads the journal now; throws as loadJournal.
    FiscalPrinter(Transport& transport, std::string journalPath, LinkLimits limits = {});

    // The device's state (74 X, 76 T). Throws FiscalError.
    DeviceState readState();

    // Ends what is left open on the device and finishes the journal's unfinished job.
    // Returns the id of the job so finished, or none when there was none. Throws
    // FiscalError when the device fails; the job then stays in the journal.
    std::optional<std::string> finishPending();

    // True when the journal holds a job not yet printed.
    bool hasPending() const { return journal_.job.has_value(); }

    enum class Outcome { Printed, AlreadyPrinted };
    // Prints the parts as one job of that id, after finishPending (the job itself when the
    // journal holds it already). A job printed before is not printed again (AlreadyPrinted). Throws
    // FiscalError with the device's fault (FiscalError::Kind::Refused when an open command would
    // repeat a refused password); the job then stays in the journal to be finished by the next
    // call. A job waiting on a refused password takes the open command of these parts when it
    // carries another password.
    Outcome print(const std::string& id, const std::vector<JobPart>& parts);

    // One command outside any job (a report), after finishPending. Throws FiscalError.
    Answer command(int code, std::string_view data);

private:
    Answer run(const Command& c);
    void adoptNewPassword(const std::vector<JobPart>& parts);
    void save();
    void runJob();

    Transport& transport_;
    std::string path_;
    Journal journal_;
    Link link_;
};

} // namespace rs::fiscal
