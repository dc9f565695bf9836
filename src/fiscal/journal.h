#pragma once

// The print-job journal beside the command lists: the SEQs that may have been used, the jobs
// already printed, and the queue of jobs not yet printed with the commands they print and
// how far the device has acknowledged them, so that a job cut off by a failure, a kill or a
// power cut is finished at the next print and never doubled, and no job is lost.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rs::fiscal {

// One device command; data in Windows-1251 bytes.
struct Command {
    int code = 0;
    std::string data;
    bool operator==(const Command&) const = default;
};

// One receipt of a job: a fiscal one (48 .. 56) or a service one (38 .. 39).
struct JobPart {
    enum class Kind { Fiscal, Service };
    Kind kind = Kind::Fiscal;
    std::vector<Command> commands;
    bool operator==(const JobPart&) const = default;
};

// How far the job's current part has gone on the device.
enum class Phase {
    Pending, // nothing of the part sent
    Opening, // its open command may have gone out, no answer yet
    Opened,  // the device opened the receipt; `acked` commands answered, the next may be out
};

struct PendingJob {
    enum class State {
        Waiting, // to be printed, in its turn
        Refused, // the device refused its content: set aside until retried or dropped
        Dropped, // dropped by hand; listed, never printed
    };
    std::uint32_t number = 0; // what the user names it by (jobs, retry, drop)
    std::string id;
    std::string label;             // the file or sale it prints, for the user
    std::vector<std::string> keys; // other ids of the same job: the identities of its files
    State state = State::Waiting;
    std::string reason;         // why it was set aside
    std::vector<JobPart> parts; // none once dropped
    std::size_t part = 0;       // the part under way; parts before it are printed
    Phase phase = Phase::Pending;
    std::size_t acked = 0; // commands of the current part the device answered
    bool operator==(const PendingJob&) const = default;
};

struct Journal {
    std::uint8_t seq = 0;          // the highest SEQ that may have gone out; 0 before any
    std::uint32_t next = 1;        // the number of the next job
    std::vector<std::string> done; // ids and keys of printed jobs, oldest first, kMaxDone at most
    std::vector<PendingJob> jobs;  // in the order they print
    std::string refusedOpen;       // data of an open-fiscal-receipt command the device refused
    bool operator==(const Journal&) const = default;
};

inline constexpr std::size_t kMaxDone = 600;
inline constexpr std::size_t kMaxDropped = 50;
inline constexpr std::size_t kMaxJournalBytes = 1 << 20;

// "fiscal_journal.txt" in the directory (which ends with a separator, as appDir()).
std::string journalPathIn(const std::string& dir);

// The journal's file form: text lines, every free text in hex.
std::string encodeJournal(const Journal& j);
// The journal of the bytes. Throws FiscalError (Input) "Дневникът на фискалния печат е
// повреден." when they are not one encodeJournal made, or when what they say cannot be
// printed as it stands (a part that is not one whole receipt, a count past its list).
Journal decodeJournal(std::string_view bytes);

// The journal in the file; an empty journal when there is none. Throws FiscalError (Input)
// naming the file for a damaged or larger than kMaxJournalBytes file, rs::Error when it
// cannot be read.
Journal loadJournal(const std::string& path);
// Replaces the file (never half-written). Throws FiscalError (Input) when the journal would
// be larger than kMaxJournalBytes, rs::Error when it cannot be written.
void saveJournal(const std::string& path, const Journal& j);

// Adds the id to done, dropping the oldest beyond kMaxDone.
void markDone(Journal& j, const std::string& id);
bool isDone(const Journal& j, std::string_view id);

// True when the journal holds a job waiting to be printed.
bool hasWaitingJob(const Journal& j);

// The queued job of that id, or the one that has it among its keys; null when none.
PendingJob* findJob(Journal& j, std::string_view id);
PendingJob* findJob(Journal& j, std::uint32_t number);

// Puts the job at the end of the queue, numbered, and returns it. Throws FiscalError (Input)
// when the numbers are used up.
PendingJob& addJob(Journal& j, std::string id, std::string label, std::vector<std::string> keys,
                   std::vector<JobPart> parts);

// Marks the job dropped, forgets its commands and the oldest dropped beyond kMaxDropped.
void dropJob(Journal& j, std::uint32_t number);

// Strikes the printed job at that place of the queue off: it leaves the queue, its id and
// keys are remembered as printed (markDone).
void retireJob(Journal& j, std::size_t index);

// Sets the job aside for the reason until a retry or a drop; its current part starts again
// at a retry.
void setJobAside(PendingJob& job, std::string reason);

// The journal as a printing starts: the temporary files a save cut off by a kill or a power
// cut left beside it (its own name only) removed, then loadJournal. Throws as loadJournal.
Journal openJournal(const std::string& path);

} // namespace rs::fiscal
