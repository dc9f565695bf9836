/*
 * Finishes or discards a change of several files that was cut off, working from a record kept
 * beside them, and guards the directory with a lock counted within the process. recoverDirectory
 * takes a DirectoryLock, lets finishCommitRecord deal with the record and then sweeps leftover
 * temporary files. In recovery the record's bytes pass through decodeCommitRecord and then
 * checkedRenames, both called from inspect, which alters nothing, so commitRecordRefusal can ask
 * the same question without acting. The table of held locks is shared between threads under its
 * own mutex.
 */
#include "storage/commit.h"

#include "base/checksum.h"
#include "base/linecodec.h"
#include "base/paths.h"
#include "base/platform.h"
#include "storage/fileio.h"
#include "storage/limits.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace rs {

namespace fs = std::filesystem;

namespace {

// Per directory: the system lock and how often this process holds it.
struct HeldLock {
    platform::DirectoryLockHandle handle;
    int count = 0;
};
// Threads of one process take and leave directories' locks at once (syncs of several
// salesmen, work a sync hands to a thread of its own): the map is used under its mutex.
struct HeldLocks {
    std::mutex mutex;
    std::map<std::string, HeldLock> byKey;
};
HeldLocks& heldLocks() {
    static HeldLocks held;
    return held;
}

// Two spellings of one directory, such as "data" and "data/../data", must give one key; with two
// keys the second DirectoryLock would ask the system for a lock this process already holds instead
// of counting up.
std::string lockKey(const std::string& dir) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(platform::toPath(dir.empty() ? "." : dir), ec);
    return ec ? dir : platform::fromPath(p);
}

// A record whose text does not begin with exactly this line decodes as incomplete and is dropped,
// so changing it discards records already on disk.
constexpr std::string_view kMagic = "routesales commit record 1\n";

constexpr std::string_view kRefusedName = "routesales.commit.refused";

std::string inDir(const std::string& dir, const std::string& name) {
    return platform::fromPath(platform::toPath(dir.empty() ? "." : dir) / platform::toPath(name));
}

} // namespace

namespace detail {
bool isTableFileName(const std::string& name) {
    if (name.size() <= 4 || name.find_first_of("/\\:") != std::string::npos)
        return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext == ".xml" && !platform::isTempFileName(name);
}
} // namespace detail

namespace {

// What stands under the name, without following a link; empty when nothing does.
std::string entryKind(const std::string& path, bool& regular) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(platform::toPath(path), ec);
    regular = st.type() == fs::file_type::regular;
    switch (st.type()) {
    case fs::file_type::not_found:
        return {};
    case fs::file_type::regular:
        return "a file";
    case fs::file_type::directory:
        return "a directory";
    case fs::file_type::symlink:
        return "a symbolic link";
    case fs::file_type::fifo:
        return "a FIFO";
    case fs::file_type::socket:
        return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
        return "a device";
    default:
        return ec ? std::string() : "a special file";
    }
}

struct Rename {
    std::string temp, target;
};

// The renames the record asks for, each checked; the reason it is not a record of ours
// otherwise. Nothing is renamed here.
std::vector<Rename> checkedRenames(const std::string& dir,
                                   const std::vector<detail::CommitEntry>& entries,
                                   std::string& refusal) {
    std::vector<Rename> renames;
    std::set<std::string> targets, temps;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        auto refuse = [&](const std::string& why) {
            refusal = "entry " + std::to_string(i + 1) + " " + why;
            return std::vector<Rename>{};
        };
        if (!detail::isTableFileName(e.target))
            return refuse("names " + quotedPath(e.target) +
                          ", which is not a table file of this directory");
        // The temporary name has to be the target's name, a dot and 22 more characters: for
        // "sales.xml" that is 9 + 1 + 16 + 6 = 32, beginning "sales.xml.". An entry therefore
        // cannot pair the temporary file of one table with the name of another.
        if (!platform::isTempFileName(e.temp) ||
            e.temp.compare(0, e.target.size() + 1, e.target + ".") != 0 ||
            e.temp.size() != e.target.size() + 1 + 16 + 6)
            return refuse("names " + quotedPath(e.temp) +
                          ", which is not a temporary file of ours");
        if (!targets.insert(e.target).second || !temps.insert(e.temp).second)
            return refuse("names " + quotedPath(e.target) + " a second time");
        if (e.size > limits::kMaxTableFileBytes)
            return refuse("gives " + quotedPath(e.temp) + " a size larger than any table file");
        const std::string temp = inDir(dir, e.temp), target = inDir(dir, e.target);
        bool regular = false;
        const std::string targetKind = entryKind(target, regular);
        if (!targetKind.empty() && !regular)
            return refuse("would replace " + quotedPath(e.target) + ", which is " + targetKind);
        const std::string tempKind = entryKind(temp, regular);
        // Passing over such an entry lets recovery run again after being cut off itself: with
        // three entries and a stop after the first rename, the next pass returns the last two.
        if (tempKind.empty())
            continue; // renamed before the change was cut off
        if (!regular)
            return refuse("names " + quotedPath(e.temp) + ", which is " + tempKind);
        std::string bytes;
        try {
            // The kind was looked up a moment earlier and the entry may have changed since, so the
            // read is told to refuse links and is given the limit again. Errors other than these
            // two pass to the caller.
            bytes = readFile(temp, limits::kMaxTableFileBytes, Links::Refuse);
        } catch (const FileTooLarge&) {
            return refuse("names " + quotedPath(e.temp) + ", which is larger than any table file");
        } catch (const NotRegularFile& nr) {
            return refuse("names " + quotedPath(e.temp) + ", which is " + nr.kind());
        }
        if (bytes.size() != e.size || crc32(bytes) != e.crc)
            return refuse("does not match " + quotedPath(e.temp));
        renames.push_back({temp, target});
    }
    return renames;
}

} // namespace

// Only the first holder in the process asks the system; later ones, on whichever thread, raise the
// count and return at once. The lock therefore keeps other processes out but does not make two
// threads of this process wait for each other. The mutex spans lookup, locking and insertion, so
// two threads cannot both find the key absent. On DataInUse nothing was entered, and no destructor
// will run to count down.
DirectoryLock::DirectoryLock(const std::string& dir) : key_(lockKey(dir)) {
    HeldLocks& held = heldLocks();
    const std::lock_guard guard(held.mutex);
    auto& locks = held.byKey;
    auto it = locks.find(key_);
    if (it != locks.end()) {
        ++it->second.count;
        return;
    }
    platform::DirectoryLockHandle h = platform::tryLockDirectory(dir);
    if (h.handle == -1)
        throw DataInUse(dir);
    locks.emplace(key_, HeldLock{h, 1});
}

DirectoryLock::~DirectoryLock() {
    HeldLocks& held = heldLocks();
    const std::lock_guard guard(held.mutex);
    auto& locks = held.byKey;
    auto it = locks.find(key_);
    // For a lock taken inside another the count goes 1, 2, 1, 0, and only the last step gives the
    // system lock back. Unlocking and erasing happen under one hold of the mutex, so no thread can
    // count up an entry whose lock is gone.
    if (it != locks.end() && --it->second.count == 0) {
        platform::unlockDirectory(it->second.handle);
        locks.erase(it);
    }
}

namespace detail {

std::string commitRecordPath(const std::string& dir) {
    return platform::fromPath(platform::toPath(dir.empty() ? "." : dir) / "routesales.commit");
}

// Writes the heading line, the number of entries, then for each entry its two names as codec
// fields and a line of size and checksum; codec::sealed closes the whole. decodeCommitRecord reads
// in this same order, so the two change together.
std::string encodeCommitRecord(const std::vector<CommitEntry>& entries) {
    std::string out(kMagic);
    out += std::to_string(entries.size()) + "\n";
    for (const auto& e : entries) {
        codec::appendField(out, e.temp);
        codec::appendField(out, e.target);
        out += std::to_string(e.size) + " " + codec::hex32(e.crc) + "\n";
    }
    return codec::sealed(std::move(out));
}

// Fills `entries` as it reads, so after false they may hold the first few and must not be used.
bool decodeCommitRecord(std::string_view bytes, std::vector<CommitEntry>& entries) {
    entries.clear();
    const auto body = codec::unsealed(bytes);
    if (!body)
        return false;
    codec::Reader r(*body);
    std::uint64_t count = 0;
    if (!r.literal(kMagic) || !r.decimal(count) || !r.literal("\n") || count > bytes.size())
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        CommitEntry e;
        if (!r.field(e.temp) || !r.field(e.target) || !r.decimal(e.size) || !r.literal(" ") ||
            !r.hex32(e.crc) || !r.literal("\n"))
            return false;
        entries.push_back(std::move(e));
    }
    return r.atEnd();
}

namespace {

// A refusal outranks the rest. Without one, `complete` means the renames may be made, and
// `present` without `complete` means the record was cut short and is merely dropped. A complete
// record can have no renames, when each temporary file has already been moved.
struct Inspection {
    bool present = false, complete = false;
    std::vector<Rename> renames;
    std::string refusal;
};

// What the record in the directory would do, checked whole; changes nothing.
Inspection inspect(const std::string& dir) {
    Inspection in;
    bool regular = false;
    const std::string kind = entryKind(commitRecordPath(dir), regular);
    in.present = !kind.empty();
    if (!in.present)
        return in;
    if (!regular) {
        in.refusal = "it is " + kind;
        return in;
    }
    std::vector<CommitEntry> entries;
    try {
        in.complete = decodeCommitRecord(
            readFile(commitRecordPath(dir), limits::kMaxCommitRecordBytes, Links::Refuse), entries);
    } catch (const FileTooLarge&) {
        in.refusal = "it is larger than any record of ours";
    } catch (const NotRegularFile& nr) {
        in.refusal = "it is " + nr.kind();
    }
    if (in.complete)
        in.renames = checkedRenames(dir, entries, in.refusal);
    return in;
}

} // namespace

std::string commitRecordRefusal(const std::string& dir) {
    return inspect(dir).refusal;
}

RecoveryResult finishCommitRecord(const std::string& dir) {
    RecoveryResult result;
    const std::string record = commitRecordPath(dir);
    Inspection in = inspect(dir);
    if (!in.present)
        return result;
    const std::string& refusal = in.refusal;
    const std::vector<Rename>& renames = in.renames;
    const bool complete = in.complete;
    if (!refusal.empty()) {
        // Never applied, and set aside rather than left in the way: the data stays as it was
        // before the change, and every later command works again.
        const std::string aside = inDir(dir, std::string(kRefusedName));
        // An older one goes, whatever it is, so that the rename cannot fail on its kind.
        std::error_code gone;
        fs::remove(platform::toPath(aside), gone);
        platform::renameReplacing(record, aside);
        platform::syncDirectory(dir.empty() ? "." : dir);
        result.refused = "The commit record " + quotedPath(record) +
                         " was refused and set aside as " + quotedPath(aside) + ": " + refusal +
                         "; no file was changed by it.";
        return result;
    }
    // Checked whole before the first rename: a record is finished whole or not at all.
    for (const auto& r : renames)
        platform::renameReplacing(r.temp, r.target);
    // The renames are synced before the record goes: were its removal to reach the disk first, a
    // crash could leave some files old and some new with nothing left to finish them.
    if (!renames.empty())
        platform::syncDirectory(dir.empty() ? "." : dir);
    std::error_code ec;
    if (!fs::remove(platform::toPath(record), ec) && ec)
        throw Error("Cannot remove the commit record " + quotedPath(record) + ". " + ec.message());
    result.completed = complete;
    return result;
}

std::string refusedRecordName() {
    return std::string(kRefusedName);
}

} // namespace detail

RecoveryResult recoverDirectory(const std::string& dir) {
    RecoveryResult result;
    std::error_code ec;
    if (!fs::is_directory(platform::toPath(dir), ec))
        return result;
    DirectoryLock lock(dir);
    // Must come before the sweep: a temporary file removed first would look to checkedRenames like
    // a rename already made, and that file's change would be lost without a word.
    result = detail::finishCommitRecord(dir);
    // Gathered first and removed afterwards, because whether a directory_iterator notices removals
    // made during the walk is unspecified.
    std::vector<fs::path> strays;
    for (fs::directory_iterator it(platform::toPath(dir), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (platform::isTempFileName(platform::fromPath(it->path().filename())) &&
            !it->is_directory(ec))
            strays.push_back(it->path());
    }
    if (ec)
        throw Error("Cannot list the directory " + quotedPath(dir) + ". " + ec.message());
    for (const auto& p : strays) {
        if (!fs::remove(p, ec) && ec)
            throw Error("Cannot remove the temporary file " + quotedPath(platform::fromPath(p)) +
                        " left by an interrupted save. " + ec.message());
        ++result.removedTemps;
    }
    return result;
}

} // namespace rs
