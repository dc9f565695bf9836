#include "storage/tablecache.h"

#include "storage/commit.h"
#include "storage/limits.h"
#include "storage/table.h"
#include "storage/tablefast.h"
#include "storage/tablefile.h"

#include "base/checksum.h"
#include "base/error.h"
#include "base/platform.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace rs {

namespace {

using detail::CacheFacts;

__extension__ typedef unsigned __int128 Wide;

struct Digest {
    std::uint64_t a = 0, b = 0;
    friend bool operator==(const Digest&, const Digest&) = default;
};

std::uint64_t word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

std::uint64_t rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

// Folded 128-bit product: every bit of both factors reaches the result.
std::uint64_t mix(std::uint64_t x, std::uint64_t y) {
    const Wide m = static_cast<Wide>(x) * y;
    return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
}

// Four independent lanes over 32-byte blocks, each keeping its previous state besides the
// product, so that no block can wipe out what came before; the lanes' products run side by
// side in the processor, twice the speed of two. Fed in pieces of whole blocks, so that a
// file can be checked without holding all of it.
class Hasher {
public:
    Hasher() = default;

    // n is a multiple of 32 except in the last piece.
    void add(const char* p, std::size_t n) {
        for (; n >= 32; n -= 32, p += 32)
            block(p, 0);
        if (n > 0) {
            char tail[32] = {};
            std::memcpy(tail, p, n);
            block(tail, n);
            tailed_ = true;
        }
    }

    // The size goes in last, so that bytes can be hashed as they are made.
    Digest finish(std::size_t size) {
        if (!tailed_) {
            const char none[32] = {};
            block(none, 0);
        }
        Digest d{a_ ^ mix(c_ ^ k2, d_ ^ k4) ^ size, (b_ ^ mix(d_ ^ k1, c_ ^ k3)) + size};
        d.a = mix(d.a ^ k4, d.b ^ k2);
        d.b = mix(d.b ^ k1, d.a ^ k3);
        return d;
    }

private:
    static constexpr std::uint64_t k1 = 0xA0761D6478BD642Full, k2 = 0xE7037ED1A0B428DBull,
                                   k3 = 0x8EBC6AF09C88C6E3ull, k4 = 0x589965CC75374CC3ull;

    void block(const char* p, std::size_t tail) {
        const std::uint64_t w0 = word(p), w1 = word(p + 8), w2 = word(p + 16), w3 = word(p + 24);
        a_ = mix(w0 ^ a_ ^ k1, w1 ^ k2 ^ tail) + rotl(a_, 23);
        b_ = mix(w1 ^ b_ ^ k3, w0 ^ k4 ^ tail) + rotl(b_, 41);
        c_ = mix(w2 ^ c_ ^ k1, w3 ^ k2 ^ tail) + rotl(c_, 23);
        d_ = mix(w3 ^ d_ ^ k3, w2 ^ k4 ^ tail) + rotl(d_, 41);
    }

    std::uint64_t a_ = k1, b_ = k3, c_ = k2, d_ = k4;
    bool tailed_ = false;
};

// The commit record's checksum of bytes, taken a piece at a time while the piece is in the
// processor's cache: as a writer makes them, or after. The digest is not taken here: a save's
// bytes are kept, and hashed only when a load must compare a file's bytes with them.
class Sums {
public:
    // Takes the whole blocks of `made` (the bytes made so far) not taken yet.
    void upTo(std::string_view made) {
        const std::size_t end = made.size() / 16 * 16;
        if (done_ < end) {
            crc_ = crc32(made.substr(done_, end - done_), crc_);
            done_ = end;
        }
    }
    // The rest of the bytes, which are all of them now.
    void finish(std::string_view bytes) {
        upTo(bytes);
        crc_ = crc32(bytes.substr(done_), crc_);
        done_ = bytes.size();
    }
    std::uint32_t crc() const { return crc_; }

private:
    std::uint32_t crc_ = 0;
    std::size_t done_ = 0;
};

Digest digest(std::string_view bytes) {
    Hasher h;
    h.add(bytes.data(), bytes.size());
    return h.finish(bytes.size());
}

// The stamp when it is one of a file of that size whose last change lies seconds back: a stamp
// that may tell from then on whether the file still holds those bytes. nullopt otherwise.
std::optional<platform::FileStamp> settledOfSize(const std::optional<platform::FileStamp>& stamp,
                                                 std::size_t size) {
    if (stamp && stamp->size == size && platform::settledStamp(*stamp))
        return stamp;
    return std::nullopt;
}

struct Entry {
    std::string path;
    std::size_t size;
    // Absent for a save's bytes until a load needs it: it is then taken from `bytes`.
    std::optional<Digest> digest;
    std::shared_ptr<const Table> table;
    std::size_t heapBytes;
    // What a save found of the table (loadsBack false for one held from a parse).
    CacheFacts facts{};
    std::uint64_t number = 0;
    // The bytes a save of the table wrote (serializeTable's), when kept.
    std::shared_ptr<std::string> bytes{};
    // The file's stamp while it holds these bytes (tablecache.h says when one is taken).
    std::optional<platform::FileStamp> stamp{};
    // The largest id of the table's rows 1..rows-1 (maxIdThroughCache).
    struct IdMax {
        int rows = 1, max = 0;
    };
    std::optional<IdMax> idMax{};
};

class Cache {
public:
    // The entry of the path without counting a use.
    std::optional<Entry> peek(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto it = locate(path);
        if (it == entries_.end())
            return std::nullopt;
        return *it;
    }

    void countMiss() {
        std::lock_guard lock(mutex_);
        ++stats_.misses;
    }

    void countHit(const std::string& path) {
        std::lock_guard lock(mutex_);
        ++stats_.hits;
        auto it = locate(path);
        if (it != entries_.end())
            entries_.splice(entries_.begin(), entries_, it);
    }

    std::shared_ptr<const Table> find(const std::string& path, std::size_t size, const Digest& d,
                                      const std::optional<platform::FileStamp>& stamp) {
        std::lock_guard lock(mutex_);
        auto it = locate(path);
        const Digest* held = it == entries_.end() || it->size != size ? nullptr : digestOf(*it);
        if (!held || !(*held == d)) {
            ++stats_.misses;
            return nullptr;
        }
        ++stats_.hits;
        if (const auto settled = settledOfSize(stamp, size))
            it->stamp = settled;
        entries_.splice(entries_.begin(), entries_, it);
        return it->table;
    }

    // The digest of the entry numbered so; nullopt when it is not held or has neither digest
    // nor bytes (a save whose write did not happen).
    std::optional<Digest> digest(const std::string& path, std::uint64_t number) {
        std::lock_guard lock(mutex_);
        auto it = locate(path);
        const Digest* d = it == entries_.end() || it->number != number ? nullptr : digestOf(*it);
        return d ? std::optional<Digest>(*d) : std::nullopt;
    }

    void setStamp(const std::string& path, std::uint64_t number, const platform::FileStamp& s) {
        std::lock_guard lock(mutex_);
        auto it = locate(path);
        if (it != entries_.end() && it->number == number && s.size == it->size &&
            (it->digest || it->bytes))
            it->stamp = s;
    }

    void setIdMax(const std::string& path, std::uint64_t number, const Entry::IdMax& m) {
        std::lock_guard lock(mutex_);
        auto it = locate(path);
        if (it != entries_.end() && it->number == number)
            it->idMax = m;
    }

    // Returns the entry's number, 0 when it is not held.
    std::uint64_t put(Entry e) {
        std::lock_guard lock(mutex_);
        drop(e.path);
        if (e.heapBytes > detail::kCacheHeapBytes)
            return 0;
        e.number = ++numbered_;
        const std::uint64_t number = e.number;
        stats_.heapBytes += e.heapBytes;
        ++stats_.files;
        entries_.push_front(std::move(e));
        while (stats_.files > detail::kCacheFiles || stats_.heapBytes > detail::kCacheHeapBytes)
            erase(std::prev(entries_.end()));
        return !entries_.empty() && entries_.front().number == number ? number : 0;
    }

    void keepBytes(const std::string& path, std::uint64_t number, std::string&& bytes) {
        std::lock_guard lock(mutex_);
        auto it = locate(path);
        if (number == 0 || it == entries_.end() || it->number != number ||
            it->size != bytes.size() || it->bytes)
            return;
        if (stats_.heapBytes + bytes.size() > detail::kCacheHeapBytes) {
            if (!it->digest)
                it->digest = rs::digest(bytes);
            return;
        }
        it->heapBytes += bytes.size();
        stats_.heapBytes += bytes.size();
        it->bytes = std::make_shared<std::string>(std::move(bytes));
    }

    // The kept bytes of the entry numbered so, no longer kept there; null when it has none.
    std::shared_ptr<std::string> takeBytes(const std::string& path, std::uint64_t number) {
        std::lock_guard lock(mutex_);
        auto it = locate(path);
        if (it == entries_.end() || it->number != number || !it->bytes)
            return nullptr;
        std::shared_ptr<std::string> bytes = std::move(it->bytes);
        it->bytes.reset();
        it->heapBytes -= bytes->size();
        stats_.heapBytes -= bytes->size();
        return bytes;
    }

    void drop(const std::string& path) {
        auto it = locate(path);
        if (it != entries_.end())
            erase(it);
    }

    void dropLocked(const std::string& path) {
        std::lock_guard lock(mutex_);
        drop(path);
    }

    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        stats_.files = 0;
        stats_.heapBytes = 0;
    }

    TableCacheStats stats() {
        std::lock_guard lock(mutex_);
        return stats_;
    }

private:
    // Taken from the kept bytes the first time it is needed; the entry has one or the other.
    static const Digest* digestOf(Entry& e) {
        if (!e.digest && e.bytes)
            e.digest = rs::digest(*e.bytes);
        return e.digest ? &*e.digest : nullptr;
    }

    std::list<Entry>::iterator locate(const std::string& path) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->path == path)
                return it;
        return entries_.end();
    }
    void erase(std::list<Entry>::iterator it) {
        stats_.heapBytes -= it->heapBytes;
        --stats_.files;
        entries_.erase(it);
    }

    std::mutex mutex_;
    std::list<Entry> entries_; // most recently used first
    TableCacheStats stats_;
    std::uint64_t numbered_ = 0;
};

std::atomic<std::uint64_t> gAppendedSaves{0};
std::atomic<std::uint64_t> gStampedLoads{0};

Cache& cache() {
    static Cache c;
    return c;
}

bool cacheable(const Table& table) {
    // Without design or content the load keeps parts of the table it loads into.
    return table.saveFlags.design && table.saveFlags.content;
}

std::uint64_t hold(const std::string& path, std::size_t size, const std::optional<Digest>& d,
                   const Table& table, std::size_t heapBytes, const CacheFacts& facts = {},
                   const std::optional<platform::FileStamp>& stamp = std::nullopt,
                   const std::optional<Entry::IdMax>& idMax = std::nullopt) {
    // The entry it replaces goes before the copy is made: a commit's peak then holds one of
    // them, not two.
    cache().dropLocked(path);
    Table copy = table;
    copy.saveFlags = SaveFlags{};
    return cache().put({path, size, d, std::make_shared<const Table>(std::move(copy)), heapBytes,
                        facts, 0, nullptr, stamp, idMax});
}

// makeSaved's holding of the bytes it made: the table's facts and the bytes' checksum are taken
// here unless found already (a save made from kept bytes).
std::uint32_t remember(const std::string& path, std::string_view bytes, const Table& table,
                       std::uint64_t* held, std::optional<CacheFacts> known, Sums* summed = nullptr,
                       const std::optional<Entry::IdMax>& idMax = std::nullopt) {
    if (held)
        *held = 0;
    const SaveFlags& f = table.saveFlags;
    const bool whole = f.design && f.attributes && f.content && f.position;
    CacheFacts facts;
    if (whole && bytes.size() <= limits::kMaxTableFileBytes)
        facts = known ? *known : detail::cacheFacts(table);
    const std::uint32_t crc = summed ? summed->crc() : crc32(bytes);
    if (!facts.loadsBack) {
        cache().dropLocked(path);
        return crc;
    }
    // No digest yet: keepSavedBytes gives the entry the bytes, or their digest.
    const std::uint64_t number =
        hold(path, bytes.size(), std::nullopt, table, facts.heapBytes, facts, std::nullopt, idMax);
    if (held)
        *held = number;
    return crc;
}

} // namespace

TableCacheStats tableCacheStats() {
    return cache().stats();
}

void clearTableCache() {
    cache().clear();
}

namespace {

// The held table given to the caller, who keeps his save flags. A copy: the caller's table
// changes without touching the one held.
void giveHeld(Table& table, const Table& held) {
    // A sale adds a few rows to what it loads.
    Table copy = held.copyWithRoom(64);
    copy.saveFlags = table.saveFlags;
    table = std::move(copy);
}

} // namespace

namespace detail {

bool loadUnchangedFile(Table& table, const std::string& path) {
    if (!cacheable(table))
        return false;
    const std::optional<Entry> held = cache().peek(path);
    if (!held)
        return false;
    const std::optional<platform::FileStamp> before = platform::fileStamp(path);
    if (held->stamp && before && *before == *held->stamp) {
        ++gStampedLoads;
        cache().countHit(path);
        giveHeld(table, *held->table);
        return true;
    }
    // Opened as every read is: a FIFO or device in the file's place fails at once, and the
    // full read that follows names it.
    std::optional<platform::ReadableFile> in;
    try {
        in.emplace(path);
    } catch (const Error&) {
        return false;
    }
    if (in->size() != held->size)
        return false;
    // Taken only now: a file of another size needs none.
    const std::optional<Digest> want = cache().digest(path, held->number);
    if (!want)
        return false;
    // Read in pieces: the bytes are only hashed, and a file-sized buffer costs more than that.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    thread_local std::vector<char> piece(kPiece);
    Hasher h;
    for (std::size_t left = held->size; left > 0;) {
        // A whole piece each time, so that the hasher's blocks line up: read() may give less.
        const std::size_t n = std::min(left, kPiece);
        std::size_t have = 0;
        while (have < n) {
            const std::size_t got = in->read(piece.data() + have, n - have);
            if (got == 0)
                return false;
            have += got;
        }
        h.add(piece.data(), n);
        left -= n;
    }
    // A file that grew while being read is not the one held.
    char extra;
    if (in->read(&extra, 1) != 0 || !(h.finish(held->size) == *want))
        return false;
    // Unchanged while it was read: from now on its stamp tells, once its last change is old.
    if (before && before == platform::fileStamp(path) && platform::settledStamp(*before))
        cache().setStamp(path, held->number, *before);
    cache().countHit(path);
    giveHeld(table, *held->table);
    return true;
}

void loadThroughCache(Table& table, std::string_view bytes, const std::string& path,
                      const std::optional<platform::FileStamp>& stamp) {
    if (!cacheable(table)) {
        parseTable(table, bytes, path);
        return;
    }
    // The digest is taken only for a comparison or a later one: with nothing of this size held
    // and a settled stamp, the stamp tells the next load, and a file that changes stamp is then
    // parsed again.
    const std::optional<Entry> held = cache().peek(path);
    const bool compare = held && held->size == bytes.size();
    const std::optional<platform::FileStamp> settled = settledOfSize(stamp, bytes.size());
    std::optional<Digest> d;
    if (compare || !settled)
        d = digest(bytes);
    if (!compare) {
        cache().countMiss();
    } else if (auto found = cache().find(path, bytes.size(), *d, stamp)) {
        giveHeld(table, *found);
        return;
    }
    parseTable(table, bytes, path);
    hold(path, bytes.size(), d, table, detail::tableHeapBytes(table), {}, settled);
}

void keepSavedBytes(const std::string& path, std::uint64_t held, std::string&& bytes) {
    cache().keepBytes(path, held, std::move(bytes));
}

void stampSaved(const std::string& path, std::uint64_t held) {
    if (held == 0)
        return;
    if (const std::optional<platform::FileStamp> s = platform::fileStamp(path))
        cache().setStamp(path, held, *s);
}

std::uint64_t appendedSaves() {
    return gAppendedSaves.load();
}

std::uint64_t stampedLoads() {
    return gStampedLoads.load();
}

std::uint32_t makeSaved(const std::string& path, const Table& table, std::string& bytes,
                        std::uint64_t* held) {
    std::optional<CacheFacts> facts;
    Sums sums;
    Sums* summed = nullptr;
    // Rows added at the end leave the largest id of the rows before them as it was.
    std::optional<Entry::IdMax> idMax;
    {
        // Let go before the table is held anew: the entry it replaces goes first.
        std::optional<Entry> entry = cache().peek(path);
        std::optional<std::string> made;
        // Rows added (else cells written, as a sale's stock and duty).
        bool grown = false;
        if (entry && entry->bytes) {
            // The entry goes with this save whatever it makes: its bytes become the new ones,
            // made where they lie when nobody else holds them.
            entry->bytes.reset();
            const std::shared_ptr<std::string> kept = cache().takeBytes(path, entry->number);
            const auto progress = [&sums](std::string_view so) { sums.upTo(so); };
            grown = table.rowCount() != entry->table->rowCount();
            if (kept && !grown)
                made = serializeChanged(*entry->table, *kept, table);
            else if (kept && kept.use_count() == 1)
                made = serializeAppendedInPlace(*entry->table, std::move(*kept), table, progress);
            else if (kept)
                made = serializeAppended(*entry->table, *kept, table, progress);
        }
        if (made) {
            ++gAppendedSaves;
            bytes = std::move(*made);
            sums.finish(bytes);
            summed = &sums;
        } else {
            bytes = serializeTable(table);
        }
        if (made && grown) {
            facts = cacheFactsGrown(*entry->table, entry->facts, table);
            idMax = entry->idMax;
        } else if (entry && entry->facts.loadsBack) {
            // A table loaded and a few cells written (a sale's stock and duty): the rows it
            // still shares with the one held are not looked at again.
            facts = cacheFactsChanged(*entry->table, entry->facts, table);
        }
    }
    return remember(path, bytes, table, held, facts, summed, idMax);
}

int maxIdThroughCache(const std::string& path, const Table& table,
                      const std::function<int(int from, int to)>& ids) {
    const std::optional<Entry> held = cache().peek(path);
    const int rows = table.rowCount();
    if (!held || held->table->rowCount() > rows)
        return ids(1, rows);
    const Table& h = *held->table;
    const int heldRows = h.rowCount();
    // A copy of the held table shares its rows: a pointer compared a row.
    for (int r = 0; r < heldRows; ++r)
        if (!table.rowEquals(r, h))
            return ids(1, rows);
    const Entry::IdMax before = held->idMax.value_or(Entry::IdMax{});
    const Entry::IdMax now{heldRows, std::max(before.max, ids(before.rows, heldRows))};
    if (now.rows != before.rows)
        cache().setIdMax(path, held->number, now);
    return std::max(now.max, ids(heldRows, rows));
}

} // namespace detail
} // namespace rs
