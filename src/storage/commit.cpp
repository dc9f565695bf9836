#include "storage/commit.h"

#include "base/platform.h"
#include "storage/fileio.h"
#include "storage/limits.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RS_CRC_CLMUL 1
#endif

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
            return refuse("names \"" + e.target +
                          "\", which is not a table file of this directory");
        if (!platform::isTempFileName(e.temp) ||
            e.temp.compare(0, e.target.size() + 1, e.target + ".") != 0 ||
            e.temp.size() != e.target.size() + 1 + 16 + 6)
            return refuse("names \"" + e.temp + "\", which is not a temporary file of ours");
        if (!targets.insert(e.target).second || !temps.insert(e.temp).second)
            return refuse("names \"" + e.target + "\" a second time");
        if (e.size > limits::kMaxTableFileBytes)
            return refuse("gives \"" + e.temp + "\" a size larger than any table file");
        const std::string temp = inDir(dir, e.temp), target = inDir(dir, e.target);
        bool regular = false;
        const std::string targetKind = entryKind(target, regular);
        if (!targetKind.empty() && !regular)
            return refuse("would replace \"" + e.target + "\", which is " + targetKind);
        const std::string tempKind = entryKind(temp, regular);
        if (tempKind.empty())
            continue; // renamed before the change was cut off
        if (!regular)
            return refuse("names \"" + e.temp + "\", which is " + tempKind);
        std::string bytes;
        try {
            bytes = readFile(temp, limits::kMaxTableFileBytes, Links::Refuse);
        } catch (const FileTooLarge&) {
            return refuse("names \"" + e.temp + "\", which is larger than any table file");
        } catch (const NotRegularFile& nr) {
            return refuse("names \"" + e.temp + "\", which is " + nr.kind());
        }
        if (bytes.size() != e.size || detail::crc32(bytes) != e.crc)
            return refuse("does not match \"" + e.temp + "\"");
        renames.push_back({temp, target});
    }
    return renames;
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
        throw DataInUse(dir);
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

#ifdef RS_CRC_CLMUL
namespace {

// The CRC register over `len` bytes (a multiple of 16, at least 64) by carry-less
// multiplication: four 16-byte lanes folded 64 bytes a step, then one lane, then the Barrett
// reduction, with the constants of the reflected CRC-32 polynomial (Intel, "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ"). Ten times the table's speed: a
// sale's files are checksummed on every sale.
// The 128 bits of x carried 128 bits further by the constants k, added to the next ones.
__attribute__((target("pclmul,sse4.1"))) __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t
crc32Folded(const unsigned char* p, std::size_t len, std::uint32_t crc) {
    alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};
    auto load = [](const unsigned char* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    for (p += 64, len -= 64; len >= 64; p += 64, len -= 64) {
        x1 = fold(x1, k, load(p));
        x2 = fold(x2, k, load(p + 16));
        x3 = fold(x3, k, load(p + 32));
        x4 = fold(x4, k, load(p + 48));
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = fold(x1, k, x2);
    x1 = fold(x1, k, x3);
    x1 = fold(x1, k, x4);
    for (; len >= 16; p += 16, len -= 16)
        x1 = fold(x1, k, load(p));
    // 128 bits to 64, then to the 32-bit register.
    const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x00), x2);
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask), k, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x2), 1));
}

bool canFold() {
    static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return yes;
}

} // namespace
#endif

std::uint32_t crc32(std::string_view bytes, std::uint32_t previous) {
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
    std::uint32_t c = previous ^ 0xFFFFFFFFu;
    std::size_t i = 0;
#ifdef RS_CRC_CLMUL
    if (bytes.size() >= 64 && canFold()) {
        i = bytes.size() & ~std::size_t{15};
        c = crc32Folded(reinterpret_cast<const unsigned char*>(bytes.data()), i, c);
    }
#endif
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

namespace {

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
        result.refused = "The commit record \"" + record + "\" was refused and set aside as \"" +
                         aside + "\": " + refusal + "; no file was changed by it.";
        return result;
    }
    // Checked whole before the first rename: a record is finished whole or not at all.
    for (const auto& r : renames)
        platform::renameReplacing(r.temp, r.target);
    if (!renames.empty())
        platform::syncDirectory(dir.empty() ? "." : dir);
    std::error_code ec;
    if (!fs::remove(platform::toPath(record), ec) && ec)
        throw Error("Cannot remove the commit record \"" + record + "\". " + ec.message());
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
    result = detail::finishCommitRecord(dir);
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
