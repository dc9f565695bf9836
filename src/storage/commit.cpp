#include "storage/commit.h"

#include "base/platform.h"
#include "storage/fileio.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <map>
#include <utility>

namespace rs {

namespace fs = std::filesystem;

namespace {

// Per directory: the system lock and how often this process holds it.
struct HeldLock {
    platform::DirectoryLockHandle handle;
    int count = 0;
};
std::map<std::string, HeldLock>& heldLocks() {
    static std::map<std::string, HeldLock> locks;
    return locks;
}

std::string lockKey(const std::string& dir) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(platform::toPath(dir.empty() ? "." : dir), ec);
    return ec ? dir : platform::fromPath(p);
}

constexpr std::string_view kMagic = "routesales commit record 1\n";

void appendField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ' ';
    out += field;
    out += '\n';
}

std::string hex32(std::uint32_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, v >>= 4)
        s[static_cast<std::size_t>(i)] = digits[v & 0xF];
    return s;
}

// A small reader over the record's bytes; every take fails softly on a malformed record.
class RecordReader {
public:
    explicit RecordReader(std::string_view bytes) : s_(bytes) {}

    bool literal(std::string_view text) {
        if (s_.substr(pos_, text.size()) != text)
            return false;
        pos_ += text.size();
        return true;
    }
    bool number(std::uint64_t& v, int base = 10) {
        const char* b = s_.data() + pos_;
        auto [p, ec] = std::from_chars(b, s_.data() + s_.size(), v, base);
        if (ec != std::errc() || p == b)
            return false;
        pos_ += static_cast<std::size_t>(p - b);
        return true;
    }
    bool field(std::string& out) {
        std::uint64_t n = 0;
        if (!number(n) || !literal(" ") || n > s_.size() - pos_)
            return false;
        out.assign(s_.substr(pos_, static_cast<std::size_t>(n)));
        pos_ += static_cast<std::size_t>(n);
        return literal("\n");
    }
    std::size_t pos() const { return pos_; }
    bool atEnd() const { return pos_ == s_.size(); }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

std::string resolve(const std::string& dir, const std::string& recorded) {
    fs::path p = platform::toPath(recorded);
    if (p.has_parent_path())
        return recorded;
    return platform::fromPath(platform::toPath(dir) / p);
}

// A recorded pair is ours only when the temporary file sits beside its target under the
// name writeTempFile gives it: a planted record cannot move files anywhere else.
bool plausible(const std::string& temp, const std::string& target) {
    fs::path t = platform::toPath(temp), f = platform::toPath(target);
    const std::string tempName = platform::fromPath(t.filename());
    const std::string targetName = platform::fromPath(f.filename()) + ".";
    return t.parent_path() == f.parent_path() && platform::isTempFileName(tempName) &&
           tempName.compare(0, targetName.size(), targetName) == 0 &&
           tempName.size() == targetName.size() + 16 + 6;
}

} // namespace

DirectoryLock::DirectoryLock(const std::string& dir) : key_(lockKey(dir)) {
    auto& locks = heldLocks();
    auto it = locks.find(key_);
    if (it != locks.end()) {
        ++it->second.count;
        return;
    }
    platform::DirectoryLockHandle h = platform::tryLockDirectory(dir);
    if (h.handle == -1)
        throw DataInUse("The data in \"" + dir +
                        "\" is in use by another program; nothing was changed. Try again "
                        "when it has finished.");
    locks.emplace(key_, HeldLock{h, 1});
}

DirectoryLock::~DirectoryLock() {
    auto& locks = heldLocks();
    auto it = locks.find(key_);
    if (it != locks.end() && --it->second.count == 0) {
        platform::unlockDirectory(it->second.handle);
        locks.erase(it);
    }
}

namespace detail {

std::string commitRecordPath(const std::string& dir) {
    return platform::fromPath(platform::toPath(dir.empty() ? "." : dir) / "routesales.commit");
}

std::uint32_t crc32(std::string_view bytes) {
    // Eight bytes a step (slicing-by-8): the files of a change are checksummed on every
    // change, so this is on the path of every payment.
    static const auto table = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::size_t i = 0; i < 256; ++i)
            for (std::size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    std::uint32_t c = 0xFFFFFFFFu;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        const std::uint32_t lo =
            c ^ (byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24);
        const std::uint32_t hi =
            byte(i + 4) | byte(i + 5) << 8 | byte(i + 6) << 16 | byte(i + 7) << 24;
        c = table[7][lo & 0xFF] ^ table[6][(lo >> 8) & 0xFF] ^ table[5][(lo >> 16) & 0xFF] ^
            table[4][lo >> 24] ^ table[3][hi & 0xFF] ^ table[2][(hi >> 8) & 0xFF] ^
            table[1][(hi >> 16) & 0xFF] ^ table[0][hi >> 24];
    }
    for (; i < bytes.size(); ++i)
        c = table[0][(c ^ byte(i)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string encodeCommitRecord(const std::vector<CommitEntry>& entries) {
    std::string out(kMagic);
    out += std::to_string(entries.size()) + "\n";
    for (const auto& e : entries) {
        appendField(out, e.temp);
        appendField(out, e.target);
        out += std::to_string(e.size) + " " + hex32(e.crc) + "\n";
    }
    out += "end " + hex32(crc32(out)) + "\n";
    return out;
}

bool decodeCommitRecord(std::string_view bytes, std::vector<CommitEntry>& entries) {
    entries.clear();
    RecordReader r(bytes);
    std::uint64_t count = 0;
    if (!r.literal(kMagic) || !r.number(count) || !r.literal("\n") || count > bytes.size())
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        CommitEntry e;
        std::uint64_t crc = 0;
        if (!r.field(e.temp) || !r.field(e.target) || !r.number(e.size) || !r.literal(" ") ||
            !r.number(crc, 16) || crc > 0xFFFFFFFFu || !r.literal("\n"))
            return false;
        e.crc = static_cast<std::uint32_t>(crc);
        entries.push_back(std::move(e));
    }
    const std::size_t body = r.pos();
    std::uint64_t sum = 0;
    if (!r.literal("end ") || !r.number(sum, 16) || !r.literal("\n") || !r.atEnd())
        return false;
    return sum == crc32(bytes.substr(0, body));
}

bool finishCommitRecord(const std::string& dir) {
    const std::string record = commitRecordPath(dir);
    if (!platform::fileExists(record))
        return false;
    std::vector<CommitEntry> entries;
    const bool complete = decodeCommitRecord(readFile(record), entries);
    std::vector<std::string> dirs{dir};
    if (complete) {
        // Check everything before the first rename: a record is finished whole or not at all.
        std::vector<std::pair<std::string, std::string>> renames;
        for (const auto& e : entries) {
            const std::string temp = resolve(dir, e.temp), target = resolve(dir, e.target);
            if (!plausible(temp, target))
                throw Error("The commit record \"" + record + "\" names \"" + temp +
                            "\", which is not a temporary file of ours; nothing was changed.");
            if (!platform::fileExists(temp))
                continue; // renamed before the change was cut off
            const std::string bytes = readFile(temp);
            if (bytes.size() != e.size || crc32(bytes) != e.crc)
                throw Error("The commit record \"" + record + "\" does not match \"" + temp +
                            "\"; nothing was changed.");
            renames.emplace_back(temp, target);
            dirs.push_back(platform::fromPath(platform::toPath(target).parent_path()));
        }
        for (const auto& [temp, target] : renames)
            platform::renameReplacing(temp, target);
        for (const auto& d : dirs)
            platform::syncDirectory(d.empty() ? "." : d);
    }
    std::error_code ec;
    if (!fs::remove(platform::toPath(record), ec) && ec)
        throw Error("Cannot remove the commit record \"" + record + "\". " + ec.message());
    return complete;
}

} // namespace detail

RecoveryResult recoverDirectory(const std::string& dir) {
    RecoveryResult result;
    std::error_code ec;
    if (!fs::is_directory(platform::toPath(dir), ec))
        return result;
    DirectoryLock lock(dir);
    result.completed = detail::finishCommitRecord(dir);
    std::vector<fs::path> strays;
    for (fs::directory_iterator it(platform::toPath(dir), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (platform::isTempFileName(platform::fromPath(it->path().filename())) &&
            !it->is_directory(ec))
            strays.push_back(it->path());
    }
    if (ec)
        throw Error("Cannot list the directory \"" + dir + "\". " + ec.message());
    for (const auto& p : strays) {
        if (!fs::remove(p, ec) && ec)
            throw Error("Cannot remove the temporary file \"" + platform::fromPath(p) +
                        "\" left by an interrupted save. " + ec.message());
        ++result.removedTemps;
    }
    return result;
}

} // namespace rs
