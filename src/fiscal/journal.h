#pragma once

// The print-job journal beside the command lists: the SEQs that may have been used, the jobs
// already printed, and the one job under way with the commands it prints, so that a job cut
// off by a failure, a kill or a power cut is finished at the next print and never doubled.

#include <cstddef>
#include <cstdint>
#include <optional>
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
    Opened,  // the device opened the receipt; the part's other commands may have run
};

struct PendingJob {
    std::string id;
    std::vector<JobPart> parts;
    std::size_t part = 0; // the part under way; parts before it are printed
    Phase phase = Phase::Pending;
    bool operator==(const PendingJob&) const = default;
};

struct Journal {
    std::uint8_t seq = 0;          // the highest SEQ that may have gone out; 0 before any
    std::vector<std::string> done; // ids of printed jobs, oldest first, kMaxDone at most
    std::optional<PendingJob> job;
    std::string refusedOpen; // data of an open-fiscal-receipt command the device refused
    bool operator==(const Journal&) const = default;
};

inline constexpr std::size_t kMaxDone = 200;
inline constexpr std::size_t kMaxJournalBytes = 1 << 20;

// "fiscal_journal.txt" in the directory (which ends with a separator, as appDir()).
std::string journalPathIn(const std::string& dir);

// The journal's file form: text lines, every free text in hex.
std::string encodeJournal(const Journal& j);
// The journal of the bytes. Throws FiscalError (Input) "Дневникът на фискалния печат е
// повреден." when they are not one encodeJournal made.
Journal decodeJournal(std::string_view bytes);

// The journal in the file; an empty journal when there is none. Throws FiscalError (Input)
// for a damaged or larger than kMaxJournalBytes file, rs::Error when it cannot be read.
Journal loadJournal(const std::string& path);
// Replaces the file (never half-written). Throws rs::Error when it cannot be written.
void saveJournal(const std::string& path, const Journal& j);

// Adds the id to done, dropping the oldest beyond kMaxDone.
void markDone(Journal& j, const std::string& id);
bool isDone(const Journal& j, std::string_view id);

} // namespace rs::fiscal
