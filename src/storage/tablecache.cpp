#include "storage/tablecache.h"

#include "storage/commit.h"
#include "storage/limits.h"
#include "storage/table.h"
#include "storage/tablefast.h"
#include "storage/tablefile.h"

#include "base/checksum.h"
#include "base/error.h"
#include "base/platform.h"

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

// Two independent lanes over 16-byte blocks, each keeping its previous state besides the
// product, so that no block can wipe out what came before. Fed in pieces of whole blocks,
// so that a file can be checked without holding all of it.
class Hasher {
public:
    Hasher() = default;

    // n is a multiple of 16 except in the last piece.
    void add(const char* p, std::size_t n) {
        for (; n >= 16; n -= 16, p += 16)
            block(word(p), word(p + 8), 0);
        if (n > 0) {
            char tail[16] = {};
            std::memcpy(tail, p, n);
            block(word(tail), word(tail + 8), n);
            tailed_ = true;
        }
    }

    // The size goes in last, so that bytes can be hashed as they are made.
    Digest finish(std::size_t size) {
        if (!tailed_)
            block(0, 0, 0);
        Digest d{d_.a ^ size, d_.b + size};
        d.a = mix(d.a ^ k4, d.b ^ k2);
        d.b = mix(d.b ^ k1, d.a ^ k3);
        return d;
    }

private:
    static constexpr std::uint64_t k1 = 0xA0761D6478BD642Full, k2 = 0xE7037ED1A0B428DBull,
                                   k3 = 0x8EBC6AF09C88C6E3ull, k4 = 0x589965CC75374CC3ull;

    void block(std::uint64_t w0, std::uint64_t w1, std::size_t tail) {
        d_.a = mix(w0 ^ d_.a ^ k1, w1 ^ k2 ^ tail) + rotl(d_.a, 23);
        d_.b = mix(w1 ^ d_.b ^ k3, w0 ^ k4 ^ tail) + rotl(d_.b, 41);
    }

    Digest d_{k1, k3};
    bool tailed_ = false;
};

// The digest and the commit record's checksum of bytes, taken a piece at a time while the
// piece is in the processor's cache: as a writer makes them, or after.
class Sums {
public:
    // Takes the whole blocks of `made` (the bytes made so far) not taken yet.
    void upTo(std::string_view made) {
        const std::size_t end = made.size() / 16 * 16;
        for (constexpr std::size_t kPiece = std::size_t{256} << 10; done_ < end;) {
            const std::string_view piece = made.substr(done_, std::min(kPiece, end - done_));
            crc_ = crc32(piece, crc_);
            h_.add(piece.data(), piece.size());
            done_ += piece.size();
        }
    }
    // The rest of the bytes, which are all of them now.
    void finish(std::string_view bytes) {
        upTo(bytes);
        const std::string_view rest = bytes.substr(done_);
        crc_ = crc32(rest, crc_);
        h_.add(rest.data(), rest.size());
        done_ = bytes.size();
        digest_ = h_.finish(bytes.size());
    }
    const Digest& digest() const { return digest_; }
    std::uint32_t crc() const { return crc_; }

private:
    Hasher h_;
    std::uint32_t crc_ = 0;
    std::size_t done_ = 0;
    Digest digest_;
};

Digest digest(std::string_view bytes) {
    Hasher h;
    h.add(bytes.data(), bytes.size());
    return h.finish(bytes.size());
}

struct Entry {
    std::string path;
    std::size_t size;
    Digest digest;
    std::shared_ptr<const Table> table;
    std::size_t heapBytes;
    // What a save found of the table (loadsBack false for one held from a parse).
    CacheFacts facts{};
    std::uint64_t number = 0;
    // The bytes a save of the table wrote (serializeTable's), when kept.
    std::shared_ptr<const std::string> bytes{};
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

    void countHit(const std::string& path) {
        std::lock_guard lock(mutex_);
        ++stats_.hits;
        auto it = locate(path);
        if (it != entries_.end())
            entries_.splice(entries_.begin(), entries_, it);
    }

    std::shared_ptr<const Table> find(const std::string& path, std::size_t size, const Digest& d) {
        std::lock_guard lock(mutex_);
        auto it = locate(path);
        if (it == entries_.end() || it->size != size || !(it->digest == d)) {
            ++stats_.misses;
            return nullptr;
        }
        ++stats_.hits;
        entries_.splice(entries_.begin(), entries_, it);
        return it->table;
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
            it->size != bytes.size() || it->bytes ||
            stats_.heapBytes + bytes.size() > detail::kCacheHeapBytes)
            return;
        it->heapBytes += bytes.size();
        stats_.heapBytes += bytes.size();
        it->bytes = std::make_shared<const std::string>(std::move(bytes));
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

Cache& cache() {
    static Cache c;
    return c;
}

bool cacheable(const Table& table) {
    // Without design or content the load keeps parts of the table it loads into.
    return table.saveFlags.design && table.saveFlags.content;
}

std::uint64_t hold(const std::string& path, std::size_t size, const Digest& d, const Table& table,
                   std::size_t heapBytes, const CacheFacts& facts = {}) {
    // The entry it replaces goes before the copy is made: a commit's peak then holds one of
    // them, not two.
    cache().dropLocked(path);
    Table copy = table;
    copy.saveFlags = SaveFlags{};
    return cache().put(
        {path, size, d, std::make_shared<const Table>(std::move(copy)), heapBytes, facts});
}

// makeSaved's holding of the bytes it made: the table's facts and the bytes' sums are taken
// here unless found already (a save made from kept bytes).
std::uint32_t remember(const std::string& path, std::string_view bytes, const Table& table,
                       std::uint64_t* held, std::optional<CacheFacts> known,
                       Sums* summed = nullptr) {
    if (held)
        *held = 0;
    const SaveFlags& f = table.saveFlags;
    const bool whole = f.design && f.attributes && f.content && f.position;
    CacheFacts facts;
    if (whole && bytes.size() <= limits::kMaxTableFileBytes)
        facts = known ? *known : detail::cacheFacts(table);
    if (!facts.loadsBack) {
        cache().dropLocked(path);
        return summed ? summed->crc() : crc32(bytes);
    }
    Sums own;
    Sums& sums = summed ? *summed : own;
    if (!summed)
        sums.finish(bytes);
    const std::uint64_t number =
        hold(path, bytes.size(), sums.digest(), table, facts.heapBytes, facts);
    if (held)
        *held = number;
    return sums.crc();
}

} // namespace

TableCacheStats tableCacheStats() {
    return cache().stats();
}

void clearTableCache() {
    cache().clear();
}

namespace detail {

bool loadUnchangedFile(Table& table, const std::string& path) {
    if (!cacheable(table))
        return false;
    const std::optional<Entry> held = cache().peek(path);
    if (!held)
        return false;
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
    if (in->read(&extra, 1) != 0 || !(h.finish(held->size) == held->digest))
        return false;
    cache().countHit(path);
    Table copy = *held->table;
    copy.saveFlags = table.saveFlags;
    table = std::move(copy);
    return true;
}

void loadThroughCache(Table& table, std::string_view bytes, const std::string& path) {
    if (!cacheable(table)) {
        parseTable(table, bytes, path);
        return;
    }
    const Digest d = digest(bytes);
    if (auto held = cache().find(path, bytes.size(), d)) {
        // A copy: the caller's table changes without touching the one held.
        Table copy = *held;
        copy.saveFlags = table.saveFlags;
        table = std::move(copy);
        return;
    }
    parseTable(table, bytes, path);
    hold(path, bytes.size(), d, table, detail::tableHeapBytes(table));
}

void keepSavedBytes(const std::string& path, std::uint64_t held, std::string&& bytes) {
    cache().keepBytes(path, held, std::move(bytes));
}

std::uint64_t appendedSaves() {
    return gAppendedSaves.load();
}

std::uint32_t makeSaved(const std::string& path, const Table& table, std::string& bytes,
                        std::uint64_t* held) {
    std::optional<CacheFacts> facts;
    Sums sums;
    Sums* summed = nullptr;
    {
        // Let go before the table is held anew: the entry it replaces goes first.
        const std::optional<Entry> entry = cache().peek(path);
        std::optional<std::string> made;
        if (entry && entry->bytes)
            made = serializeAppended(*entry->table, *entry->bytes, table,
                                     [&sums](std::string_view so) { sums.upTo(so); });
        if (made) {
            ++gAppendedSaves;
            bytes = std::move(*made);
            sums.finish(bytes);
            summed = &sums;
            facts = cacheFactsGrown(*entry->table, entry->facts, table);
        } else {
            bytes = serializeTable(table);
        }
    }
    return remember(path, bytes, table, held, facts, summed);
}

} // namespace detail
} // namespace rs
