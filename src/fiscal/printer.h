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
    // A receipt of something paid in full. A device may report a tender of 0 before any
    // payment, so an empty receipt is never taken for a paid one.
    bool paid() const { return tender && amount > 0 && *tender >= amount; }
};

// The state in Bulgarian words, one line each: receipt open, paper, fiscal memory, then the
// status's other texts.
std::vector<std::string> describeState(const DeviceState& s);

// Puts the job at the end of the journal's queue unless it is printed or queued already (by
// its id or one of its keys), so that it is neither lost when the port or the device fails
// before it starts, nor lost when its file is written again. Throws as loadJournal and
// saveJournal.
void recordJob(const std::string& journalPath, const std::string& id,
               const std::vector<JobPart>& parts, const std::string& label = {},
               const std::vector<std::string>& keys = {});

// A job the device refused for its content, set aside in the journal: what() says why and
// how to go on (its number for retry and drop).
class JobSetAside : public FiscalError {
public:
    JobSetAside(std::uint32_t number, const std::string& message)
        : FiscalError(Kind::Refused, message), number_(number) {}
    std::uint32_t number() const { return number_; }

private:
    std::uint32_t number_;
};

class FiscalPrinter {
public:
    // Reads the journal now (openJournal); throws as loadJournal.
    FiscalPrinter(Transport& transport, std::string journalPath, LinkLimits limits = {});

    // The device's state (74 X, 76 T). Throws FiscalError.
    DeviceState readState();

    // Ends what is left open on the device, finishes the job cut off in it, then prints the
    // waiting jobs in order; a job the device refuses for its content is set aside and the
    // next one printed. Returns the labels of the jobs printed. Throws FiscalError when the
    // device fails; the job under way then stays in the journal, and the ones after it.
    std::vector<std::string> finishPending();

    // True when the journal holds a job waiting to be printed.
    bool hasPending() const;

    enum class Outcome { Printed, AlreadyPrinted };
    // Queues the parts as one job of that id (unless the journal knows it by its id or a
    // key), then prints the queue up to it (finishPending). A job printed before is not
    // printed again (AlreadyPrinted). Throws JobSetAside when the device refused it (now or
    // before), FiscalError (Input) for a job dropped by hand, FiscalError with the device's
    // fault (Refused when an open command would repeat a refused password); the job then
    // stays in the journal to be finished by the next call. A job waiting on a refused
    // password takes the open command of these parts when it carries another password.
    Outcome print(const std::string& id, const std::vector<JobPart>& parts,
                  const std::string& label = {}, const std::vector<std::string>& keys = {});

    // One command outside any job (a report), after finishPending. Throws FiscalError.
    Answer command(int code, std::string_view data);

    const Journal& journal() const { return journal_; }

private:
    Answer run(const Command& c);
    void adoptNewPassword(const std::vector<JobPart>& parts);
    void save();
    void recover();
    void endOpen(const DeviceState& st);
    void runJob(std::size_t index);
    void setAside(PendingJob& job, const std::string& reason);

    Transport& transport_;
    std::string path_;
    Journal journal_;
    Link link_;
};

// The text of a job set aside: its reason, its number and the commands that go on from it.
std::string setAsideText(const PendingJob& job);

} // namespace rs::fiscal
