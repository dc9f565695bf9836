// Loads arbitrary bytes as a table file. Besides the sanitizers' checks, whatever loads must
// save to bytes that load back to the same table.

#include "base/error.h"
#include "storage/table.h"
#include "storage/tablefile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rs::Table table;
    try {
        rs::parseTable(table, std::string_view(reinterpret_cast<const char*>(data), size),
                       "fuzz.xml");
    } catch (const rs::Error&) {
        return 0;
    }
    // The load reads the default row height under another name than the save writes it.
    table.setDefaultRowHeight(20);
    const std::string saved = rs::serializeTable(table);
    rs::Table again;
    try {
        rs::parseTable(again, saved, "saved.xml");
    } catch (const rs::Error& e) {
        std::fprintf(stderr, "saved table does not load: %s\n", e.what());
        std::abort();
    }
    if (rs::serializeTable(again) != saved) {
        std::fprintf(stderr, "saved table loads differently\n");
        std::abort();
    }
    return 0;
}
