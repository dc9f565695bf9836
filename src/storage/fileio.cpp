#include "storage/fileio.h"

#include "base/error.h"
#include "base/platform.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace rs {

namespace {
int gFailAt = 0;
int gWrites = 0;
} // namespace

void writeFile(const std::string& path, const std::string& bytes) {
    ++gWrites;
    if (gFailAt > 0 && gWrites == gFailAt) {
        gFailAt = 0;
        throw Error("Cannot create file \"" + path + "\". Injected write failure");
    }
    platform::replaceFile(path, bytes);
}

std::string readFile(const std::string& path, std::size_t maxBytes) {
    std::ifstream in(platform::toPath(path), std::ios::binary | std::ios::ate);
    if (!in)
        throw Error("Cannot open file \"" + path + "\"");
    const auto size = static_cast<std::streamoff>(in.tellg());
    if (size < 0)
        throw Error("Cannot read file \"" + path + "\"");
    if (static_cast<std::uintmax_t>(size) > maxBytes)
        throw FileTooLarge("File \"" + path + "\" is too large");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size))
        throw Error("Cannot read file \"" + path + "\"");
    return bytes;
}

void writeFilesTogether(const std::vector<FileWrite>& writes) {
    std::vector<std::optional<std::string>> before;
    before.reserve(writes.size());
    for (const auto& w : writes)
        before.push_back(platform::fileExists(w.path) ? std::optional(readFile(w.path))
                                                      : std::nullopt);
    std::size_t done = 0;
    try {
        for (; done < writes.size(); ++done)
            writeFile(writes[done].path, writes[done].bytes);
    } catch (...) {
        for (std::size_t k = 0; k < done; ++k) {
            try {
                if (before[k])
                    platform::replaceFile(writes[k].path, *before[k]);
                else
                    std::filesystem::remove(platform::toPath(writes[k].path));
            } catch (...) {
                // Restoring the others still matters; the first error is the one reported.
            }
        }
        throw;
    }
}

namespace testing {
void failNthWrite(int n) {
    gFailAt = n;
    gWrites = 0;
}
int writeCount() {
    return gWrites;
}
} // namespace testing

} // namespace rs
