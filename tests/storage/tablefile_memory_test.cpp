// Running out of memory while loading a table file is reported as a plain error naming the
// file. Allocations of this test program go through the operator new below, which can be
// told to refuse large blocks.

#include "base/error.h"
#include "storage/table.h"
#include "storage/tablecache.h"
#include "storage/tablefile.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define RS_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define RS_SANITIZED_ALLOCATOR 1
#endif
#endif

#ifndef RS_SANITIZED_ALLOCATOR
namespace {
std::size_t gRefuseFrom = 0; // 0: never
}

void* operator new(std::size_t size) {
    if (gRefuseFrom != 0 && size >= gRefuseFrom)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

namespace rs {
namespace {

TEST(TableFileMemory, RunningOutOfMemoryIsAPlainErrorNamingTheFile) {
#ifdef RS_SANITIZED_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator takes the place of our operator new";
#else
    test::TempAppDir dir;
    const std::string file = dir.dataFile("big.xml");
    test::writeTable(file, {{"id", "name"}, {"1", std::string(1 << 20, 'x')}});
    // The save left its table in the cache, and a load from there reads and parses nothing;
    // it was the first use of the cache's read buffer that ran out when this test ran alone.
    clearTableCache();
    Table t = test::makeTable({{"id"}, {"7"}});
    gRefuseFrom = 512 << 10;
    std::string message;
    try {
        LoadTableFromFile(t, file);
    } catch (const Error& e) {
        message = e.what();
    } catch (const std::bad_alloc&) {
        message = "std::bad_alloc";
    }
    gRefuseFrom = 0;
    EXPECT_EQ(message, "In '" + file + "': there is not enough memory to load it");
    EXPECT_EQ(test::rowsOf(t), (std::vector<std::vector<std::string>>{{"id"}, {"7"}}));
#endif
}

} // namespace
} // namespace rs
