#include "storage/tablecache.h"

#include "storage/table.h"
#include "storage/tablefast.h"
#include "storage/tablefile.h"

#include <cstring>
#include <list>
#include <memory>
#include <mutex>

namespace rs {

namespace {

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
// product, so that no block can wipe out what came before.
Digest digest(std::string_view bytes) {
    constexpr std::uint64_t k1 = 0xA0761D6478BD642Full, k2 = 0xE7037ED1A0B428DBull,
                            k3 = 0x8EBC6AF09C88C6E3ull, k4 = 0x589965CC75374CC3ull;
    Digest d{k1 ^ bytes.size(), k3 + bytes.size()};
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 16; n -= 16, p += 16) {
        const std::uint64_t w0 = word(p), w1 = word(p + 8);
        d.a = mix(w0 ^ d.a ^ k1, w1 ^ k2) + rotl(d.a, 23);
        d.b = mix(w1 ^ d.b ^ k3, w0 ^ k4) + rotl(d.b, 41);
    }
    char tail[16] = {};
    std::memcpy(tail, p, n);
    const std::uint64_t w0 = word(tail), w1 = word(tail + 8);
    d.a = mix(w0 ^ d.a ^ k1, w1 ^ k2 ^ n) + rotl(d.a, 23);
    d.b = mix(w1 ^ d.b ^ k3, w0 ^ k4 ^ n) + rotl(d.b, 41);
    d.a = mix(d.a ^ k4, d.b ^ k2);
    d.b = mix(d.b ^ k1, d.a ^ k3);
    return d;
}

struct Entry {
    std::string path;
    std::size_t size;
    Digest digest;
    std::shared_ptr<const Table> table;
    std::size_t heapBytes;
};

class Cache {
public:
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

    void put(Entry e) {
        std::lock_guard lock(mutex_);
        drop(e.path);
        if (e.heapBytes > detail::kCacheHeapBytes)
            return;
        stats_.heapBytes += e.heapBytes;
        ++stats_.files;
        entries_.push_front(std::move(e));
        while (stats_.files > detail::kCacheFiles || stats_.heapBytes > detail::kCacheHeapBytes)
            erase(std::prev(entries_.end()));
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
};

Cache& cache() {
    static Cache c;
    return c;
}

bool cacheable(const Table& table) {
    // Without design or content the load keeps parts of the table it loads into.
    return table.saveFlags.design && table.saveFlags.content;
}

void hold(const std::string& path, std::string_view bytes, const Digest& d, Table copy) {
    copy.saveFlags = SaveFlags{};
    const std::size_t heap = detail::tableHeapBytes(copy);
    cache().put({path, bytes.size(), d, std::make_shared<const Table>(std::move(copy)), heap});
}

} // namespace

TableCacheStats tableCacheStats() {
    return cache().stats();
}

void clearTableCache() {
    cache().clear();
}

namespace detail {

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
    hold(path, bytes, d, table);
}

void rememberSaved(const std::string& path, std::string_view bytes, const Table& table) {
    const SaveFlags& f = table.saveFlags;
    const bool whole = f.design && f.attributes && f.content && f.position;
    if (!whole || bytes.size() > (std::size_t{256} << 20) || !loadsBackUnchanged(table)) {
        cache().dropLocked(path);
        return;
    }
    hold(path, bytes, digest(bytes), table);
}

} // namespace detail
} // namespace rs
