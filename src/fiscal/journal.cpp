/*
 * Keeps the print queue as text lines on disk and edits it in memory. decodeJournal rebuilds a
 * Journal line by line and passes it on only after check has accepted each job, so code working on
 * a loaded journal can rely on those rules. The functions that add, drop, retire or set aside a
 * job change only the object they are given; nothing reaches the disk until saveJournal replaces
 * the file. Whatever they leave behind must satisfy check, or the next load reports the journal as
 * damaged.
 */
#include "fiscal/journal.h"

#include "base/linecodec.h"
#include "base/paths.h"
#include "base/platform.h"
#include "fiscal/commands.h"
#include "fiscal/printer.h"
#include "fiscal/protocol.h"
#include "storage/fileio.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace rs::fiscal {

namespace {

// Version 1 held one job; it is still read, so that a job waiting at an update is not lost.
constexpr std::string_view kHeader1 = "routesales fiscal journal 1";
constexpr std::string_view kHeader = "routesales fiscal journal 2";
// The highest job number given out. Once it is used, next stands at 1000000000, which
// decodeJournal still accepts and addJob refuses.
constexpr std::uint32_t kMaxNumber = 999999999;

// Has no path to name; loadJournal catches this error and throws one that does.
[[noreturn]] void damaged() {
    throw FiscalError(FiscalError::Kind::Input, "Дневникът на фискалния печат е повреден.");
}

std::string wordText(std::string_view w) {
    auto text = codec::unword(w);
    if (!text)
        damaged();
    return std::move(*text);
}

// The limit also guards the casts made by callers: a state or phase read with max 2 is one of the
// three enumerators.
std::size_t number(std::string_view s, std::size_t max) {
    const auto v = codec::decimal(s, max);
    if (!v)
        damaged();
    return static_cast<std::size_t>(*v);
}

// What a job says must be one the printer can carry on from: whole receipts, a part and a
// count of answered commands inside them, a phase that fits the count.
void check(const Journal& j, const PendingJob& job) {
    // A number at or above next would be handed out a second time by addJob.
    if (job.number == 0 || job.number >= j.next || job.id.empty())
        damaged();
    // A dropped job must look just as dropJob leaves it: no parts and no progress.
    if (job.state == PendingJob::State::Dropped) {
        if (!job.parts.empty() || job.part != 0 || job.phase != Phase::Pending || job.acked != 0)
            damaged();
        return;
    }
    if (job.parts.empty() || job.part >= job.parts.size())
        damaged();
    // Each part is parsed again and must come out as the kind it was stored under. The damaged()
    // inside the try is caught just below and thrown again, with the same result.
    for (const auto& p : job.parts) {
        try {
            if (jobPartOf(p.commands).kind != p.kind)
                damaged();
        } catch (const FiscalError&) {
            damaged();
        }
    }
    // An opened receipt has at least its opening command answered and at least one still to go:
    // with 5 commands, acked may be 1 to 4. In the other phases nothing has been answered, so it
    // must be 0.
    const std::size_t size = job.parts[job.part].commands.size();
    const bool fits =
        job.phase == Phase::Opened ? job.acked >= 1 && job.acked < size : job.acked == 0;
    if (!fits)
        damaged();
    // Compares addresses to skip the job itself. Two jobs under one id would make findJob answer
    // for the first and hide the second.
    for (const auto& other : j.jobs)
        if (&other != &job && (other.number == job.number || other.id == job.id))
            damaged();
}

} // namespace

std::string journalPathIn(const std::string& dir) {
    return dir + "fiscal_journal.txt";
}

// The order of the lines is part of the format: a job line, then its keys, then each part followed
// by its commands. The decoder attaches each line to the latest job or part, and takes no key once
// a part has begun.
std::string encodeJournal(const Journal& j) {
    std::string out(kHeader);
    out += "\nseq " + std::to_string(j.seq) + "\nnext " + std::to_string(j.next) + "\n";
    for (const auto& id : j.done)
        out += "done " + codec::word(id) + "\n";
    if (!j.refusedOpen.empty())
        out += "refused " + codec::word(j.refusedOpen) + "\n";
    for (const auto& job : j.jobs) {
        // Nine words, the count the decoder insists on. State and phase go out as their enumerator
        // values, so reordering either enum would change what existing files mean.
        out += "job " + std::to_string(job.number) + " " + codec::word(job.id) + " " +
               codec::word(job.label) + " " + std::to_string(static_cast<int>(job.state)) + " " +
               codec::word(job.reason) + " " + std::to_string(job.part) + " " +
               std::to_string(static_cast<int>(job.phase)) + " " + std::to_string(job.acked) + "\n";
        for (const auto& k : job.keys)
            out += "key " + codec::word(k) + "\n";
        for (const auto& p : job.parts) {
            out += p.kind == JobPart::Kind::Fiscal ? "part fiscal\n" : "part service\n";
            for (const auto& c : p.commands)
                out += "cmd " + std::to_string(c.code) + " " + codec::word(c.data) + "\n";
        }
    }
    // Lets the decoder tell a complete journal from one cut at a line boundary.
    out += "end\n";
    return out;
}

// Each line must match a known word, its exact word count and what has come before it; anything
// else is damage. Empty input fails too, as the end line is never met.
Journal decodeJournal(std::string_view bytes) {
    Journal j;
    std::size_t pos = 0;
    int version = 0;
    bool ended = false;
    while (pos < bytes.size()) {
        std::size_t nl = bytes.find('\n', pos);
        if (nl == std::string_view::npos || ended)
            damaged(); // cut short, or something after the end
        const std::string_view line = bytes.substr(pos, nl - pos);
        pos = nl + 1;
        if (version == 0) {
            if (line != kHeader && line != kHeader1)
                damaged();
            version = line == kHeader ? 2 : 1;
            continue;
        }
        const auto w = codec::words(line);
        if (w.empty())
            damaged();
        // Taken afresh for each line, because adding a job can move the vector's elements.
        PendingJob* job = j.jobs.empty() ? nullptr : &j.jobs.back();
        if (w[0] == "seq" && w.size() == 2) {
            j.seq = static_cast<std::uint8_t>(number(w[1], kLastSeq));
        } else if (w[0] == "next" && w.size() == 2 && version == 2) {
            j.next = static_cast<std::uint32_t>(number(w[1], kMaxNumber + 1));
        } else if (w[0] == "done" && w.size() == 2) {
            // Going through markDone applies the limit and skips repeats while loading as well.
            markDone(j, wordText(w[1]));
        } else if (w[0] == "refused" && w.size() == 2) {
            j.refusedOpen = wordText(w[1]);
        } else if (w[0] == "job" && w.size() == 9 && version == 2) {
            PendingJob n;
            n.number = static_cast<std::uint32_t>(number(w[1], kMaxNumber));
            n.id = wordText(w[2]);
            n.label = wordText(w[3]);
            n.state = static_cast<PendingJob::State>(number(w[4], 2));
            n.reason = wordText(w[5]);
            // Only a coarse ceiling: the parts come on later lines, so check compares part and
            // acked with the real sizes at the end.
            n.part = number(w[6], 1000);
            n.phase = static_cast<Phase>(number(w[7], 2));
            n.acked = number(w[8], 100000);
            j.jobs.push_back(std::move(n));
        } else if (w[0] == "job" && w.size() == 4 && version == 1 && !job) {
            const auto phase = static_cast<Phase>(number(w[3], 2));
            PendingJob n;
            n.number = 1;
            n.id = wordText(w[1]);
            n.label = n.id;
            n.part = number(w[2], 1000);
            n.phase = phase;
            j.next = 2;
            j.jobs.push_back(std::move(n));
        } else if (w[0] == "key" && w.size() == 2 && job && job->parts.empty()) {
            job->keys.push_back(wordText(w[1]));
        } else if (w[0] == "part" && w.size() == 2 && job) {
            if (w[1] != "fiscal" && w[1] != "service")
                damaged();
            job->parts.push_back(
                {w[1] == "fiscal" ? JobPart::Kind::Fiscal : JobPart::Kind::Service, {}});
        } else if (w[0] == "cmd" && w.size() == 3 && job && !job->parts.empty()) {
            job->parts.back().commands.push_back(
                {static_cast<int>(number(w[1], 0xFF)), wordText(w[2])});
        } else if (w[0] == "end" && w.size() == 1) {
            ended = true;
        } else {
            damaged();
        }
    }
    if (!ended)
        damaged();
    // Has to come before check, which would reject an old job standing past its last part or
    // opened with no count.
    if (version == 1 && !j.jobs.empty()) {
        PendingJob& old = j.jobs.front();
        if (old.part == old.parts.size() && old.part > 0) {
            // Past its last part: printed, not yet struck off.
            markDone(j, old.id);
            j.jobs.clear();
        } else if (old.phase == Phase::Opened && old.part < old.parts.size()) {
            // The old form did not count answers: the device's state decided whether the
            // payment (or the invoice's close) went through, as it still does from there.
            const auto& cmds = old.parts[old.part].commands;
            // Picks the command that may have been out when the print stopped: the first payment
            // of a fiscal receipt, otherwise the last command. With open, two sales, payment and
            // close, the payment has index 3, so acked becomes 3: three answered, the fourth in
            // doubt.
            std::size_t at = cmds.empty() ? 0 : cmds.size() - 1;
            if (old.parts[old.part].kind == JobPart::Kind::Fiscal)
                for (std::size_t i = 0; i < cmds.size(); ++i)
                    if (cmds[i].code == cmd::kPayment) {
                        at = i;
                        break;
                    }
            // An opened part needs a count of at least 1 to pass check.
            old.acked = std::max<std::size_t>(at, 1);
        }
    }
    // Waits for the whole file, since the rules compare a job with next, with its parts and with
    // the other jobs.
    for (const auto& job : j.jobs)
        check(j, job);
    return j;
}

Journal loadJournal(const std::string& path) {
    if (!platform::fileExists(path))
        return {};
    // A file too large and a damaged one both fall through to the error below, which names the
    // path. Errors of another kind pass unchanged.
    try {
        return decodeJournal(readFile(path, kMaxJournalBytes));
    } catch (const FileTooLarge&) {
    } catch (const FiscalError& e) {
        if (e.kind() != FiscalError::Kind::Input)
            throw;
    }
    throw FiscalError(FiscalError::Kind::Input,
                      "Дневникът на фискалния печат " + quotedPath(path) + " е повреден.");
}

void saveJournal(const std::string& path, const Journal& j) {
    const std::string bytes = encodeJournal(j);
    // The limit loadJournal reads with, so a journal that was saved is not too large to load.
    // Thrown before the file is touched: the previous journal stays.
    if (bytes.size() > kMaxJournalBytes)
        throw FiscalError(FiscalError::Kind::Input,
                          "Дневникът на фискалния печат " + quotedPath(path) +
                              " е пълен: отпечатайте или премахнете чакащите печати.");
    // Not under the directory's lock: the port's own lock already keeps a second sender out,
    // and a simulator keeping its state beside us must not make a print fail.
    platform::replaceFile(path, bytes);
}

// An id already there keeps its place and is not moved to the newest end. A new one beyond the
// limit pushes out the front: at 601 entries, one goes.
void markDone(Journal& j, const std::string& id) {
    if (isDone(j, id))
        return;
    j.done.push_back(id);
    if (j.done.size() > kMaxDone)
        j.done.erase(j.done.begin(),
                     j.done.begin() + static_cast<std::ptrdiff_t>(j.done.size() - kMaxDone));
}

bool isDone(const Journal& j, std::string_view id) {
    return std::find(j.done.begin(), j.done.end(), id) != j.done.end();
}

bool hasWaitingJob(const Journal& j) {
    return std::any_of(j.jobs.begin(), j.jobs.end(), [](const PendingJob& job) {
        return job.state == PendingJob::State::Waiting;
    });
}

// Looks through jobs of every state, refused and dropped included, so a caller has to check the
// state itself. The pointer holds only until the queue changes.
PendingJob* findJob(Journal& j, std::string_view id) {
    for (auto& job : j.jobs)
        if (job.id == id || std::find(job.keys.begin(), job.keys.end(), id) != job.keys.end())
            return &job;
    return nullptr;
}

PendingJob* findJob(Journal& j, std::uint32_t number) {
    for (auto& job : j.jobs)
        if (job.number == number)
            return &job;
    return nullptr;
}

// Does not look for an existing job of the same id; callers must do so first, because check
// refuses a journal where a live job shares its id. The returned reference is good until the queue
// changes again.
PendingJob& addJob(Journal& j, std::string id, std::string label, std::vector<std::string> keys,
                   std::vector<JobPart> parts) {
    // Tested before anything is changed, so a failure leaves the journal as it was.
    if (j.next > kMaxNumber)
        throw FiscalError(FiscalError::Kind::Input,
                          "Дневникът на фискалния печат е изчерпал номерата на печатите.");
    PendingJob job;
    job.number = j.next++;
    job.id = std::move(id);
    job.label = std::move(label);
    job.keys = std::move(keys);
    job.parts = std::move(parts);
    j.jobs.push_back(std::move(job));
    return j.jobs.back();
}

void dropJob(Journal& j, std::uint32_t number) {
    PendingJob* job = findJob(j, number);
    if (!job)
        return;
    // Progress is cleared along with the parts because check allows a dropped job neither. The id,
    // keys and label remain, so findJob still finds it.
    job->state = PendingJob::State::Dropped;
    job->parts.clear();
    job->part = 0;
    job->phase = Phase::Pending;
    job->acked = 0;
    std::size_t dropped = 0;
    for (const auto& other : j.jobs)
        dropped += other.state == PendingJob::State::Dropped;
    // Goes from the front of the queue, so the oldest is judged by place, not by when it was
    // dropped. With 51 dropped jobs the first of them is erased, which may be the one just
    // dropped; the pointer above must not be used after this.
    for (auto it = j.jobs.begin(); dropped > kMaxDropped && it != j.jobs.end();) {
        if (it->state == PendingJob::State::Dropped) {
            it = j.jobs.erase(it);
            --dropped;
        } else {
            ++it;
        }
    }
}

// The index must be inside the queue. The id and keys are marked before the erase, which destroys
// the strings they are read from; afterwards the job is recognised as printed by its own id or by
// any of its files.
void retireJob(Journal& j, std::size_t index) {
    const auto job = j.jobs.begin() + static_cast<std::ptrdiff_t>(index);
    markDone(j, job->id);
    for (const auto& k : job->keys)
        markDone(j, k);
    j.jobs.erase(job);
}

// The part index is left alone, so receipts already printed are not repeated. A job refused in its
// second part after 4 answers keeps part 1 and goes back to acked 0, the only count check allows
// with Pending.
void setJobAside(PendingJob& job, std::string reason) {
    job.state = PendingJob::State::Refused;
    job.reason = std::move(reason);
    job.phase = Phase::Pending;
    job.acked = 0;
}

Journal openJournal(const std::string& path) {
    // Only the journal's own temporary files: the folder is the program's, and other files
    // of ours there are written under its lock by others.
    namespace fs = std::filesystem;
    const fs::path file = platform::toPath(path);
    // A bare file name has no parent, and an empty path cannot be listed; "." stands for the
    // current folder.
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    // A folder that cannot be listed only ends the cleaning; the journal is loaded all the same.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        // A temporary name is NAME.DIGITS.rstmp: its stem's stem is the file's own name.
        if (platform::isTempFileName(platform::fromPath(name)) &&
            name.stem().stem() == file.filename()) {
            // Kept apart from ec, so that a file which cannot be removed does not stop the loop.
            std::error_code removeEc;
            fs::remove(it->path(), removeEc); // one left stays harmless: it is never read
        }
    }
    return loadJournal(path);
}

} // namespace rs::fiscal
