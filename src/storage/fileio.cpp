#include "storage/fileio.h"

#include "base/error.h"
#include "base/platform.h"
#include "storage/commit.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace rs {

namespace fs = std::filesystem;

namespace {
int gFailAt = 0;
int gWrites = 0;
int gFailRenameAt = 0;
int gRenames = 0;
bool gFailRestores = false;
bool gNoLinks = false;
std::function<void(const std::string&)> gStepHook;

void step(const std::string& name) {
    if (gStepHook)
        gStepHook(name);
}

std::string writeTemp(const std::string& target, const std::string& bytes) {
    ++gWrites;
    if (gFailAt > 0 && gWrites == gFailAt) {
        gFailAt = 0;
        throw Error("Cannot create file \"" + target + "\". Injected write failure");
    }
    return platform::writeTempFile(target, bytes);
}

void renameOver(const std::string& temp, const std::string& target) {
    ++gRenames;
    if (gFailRenameAt > 0 && gRenames == gFailRenameAt) {
        gFailRenameAt = 0;
        throw Error("Cannot create file \"" + target + "\". Injected rename failure");
    }
    platform::renameReplacing(temp, target);
}

void removeQuietly(const std::string& path) {
    std::error_code ec;
    fs::remove(platform::toPath(path), ec);
}

std::string directoryOf(const std::string& path) {
    std::string dir = platform::fromPath(platform::toPath(path).parent_path());
    return dir.empty() ? "." : dir;
}

// A data file that is a link stays one: its target is what gets replaced, in the target's
// own directory.
std::string resolvedTarget(const std::string& path) {
    std::error_code ec;
    const fs::path p = platform::toPath(path);
    if (!fs::is_symlink(p, ec))
        return path;
    fs::path target = fs::weakly_canonical(p, ec);
    return ec ? path : platform::fromPath(target);
}

// The record's entry for a file: its name alone when it sits in the record's directory.
std::string recorded(const std::string& path, const std::string& recordDir) {
    fs::path p = platform::toPath(path);
    if (directoryOf(path) == recordDir)
        return platform::fromPath(p.filename());
    return platform::fromPath(fs::absolute(p));
}

struct Pending {
    std::string target, temp;
    const std::string* bytes;
    // The previous file kept under a second name, or (where links are not to be had) its
    // bytes; neither for a file that did not exist.
    std::string kept;
    std::optional<std::string> before;
    bool renamed = false;
};

// Gives the replaced files their previous bytes back; the text names every file that could
// not be restored, empty when all were.
std::string restore(std::vector<Pending>& files) {
    std::string failures;
    for (auto& f : files) {
        if (!f.renamed)
            continue;
        try {
            if (gFailRestores)
                throw Error("Cannot create file \"" + f.target + "\". Injected restore failure");
            if (!f.kept.empty()) {
                platform::renameReplacing(f.kept, f.target);
                f.kept.clear();
                platform::syncDirectory(directoryOf(f.target));
            } else if (f.before) {
                platform::replaceFile(f.target, *f.before);
            } else {
                std::error_code ec;
                fs::remove(platform::toPath(f.target), ec);
                if (ec)
                    throw Error(ec.message());
            }
        } catch (const std::exception& e) {
            failures +=
                " Cannot restore file \"" + f.target + "\" to what it held before: " + e.what();
        }
    }
    return failures;
}

} // namespace

void writeFile(const std::string& path, const std::string& bytes) {
    const std::string target = resolvedTarget(path);
    const std::string dir = directoryOf(target);
    DirectoryLock lock(dir);
    const std::string temp = writeTemp(target, bytes);
    try {
        renameOver(temp, target);
    } catch (...) {
        removeQuietly(temp);
        throw;
    }
    platform::syncDirectory(dir);
}

std::string readFile(const std::string& path, std::size_t maxBytes) {
    std::error_code ec;
    if (fs::is_directory(platform::toPath(path), ec))
        throw Error("\"" + path + "\" is a directory, not a file");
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
    if (writes.empty())
        return;
    if (writes.size() == 1) {
        // One rename is one step already: no record needed.
        writeFile(writes[0].path, writes[0].bytes);
        step("done");
        return;
    }
    std::vector<Pending> files;
    files.reserve(writes.size());
    for (const auto& w : writes)
        files.push_back({resolvedTarget(w.path), {}, &w.bytes, {}, std::nullopt});

    // Every directory involved is locked, in one order, so that two writers never wait on
    // each other crosswise.
    const std::string recordDir = directoryOf(files[0].target);
    std::vector<std::string> dirs;
    for (const auto& f : files)
        dirs.push_back(directoryOf(f.target));
    std::sort(dirs.begin(), dirs.end());
    dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
    std::vector<std::unique_ptr<DirectoryLock>> locks;
    for (const auto& d : dirs)
        locks.push_back(std::make_unique<DirectoryLock>(d));
    // A change cut off earlier is finished first; this one's record would replace it.
    detail::finishCommitRecord(recordDir);

    // Kept by a second link rather than read: a rename over the file then leaves its
    // bytes where they were, and putting them back is one rename.
    for (auto& f : files) {
        if (!platform::fileExists(f.target))
            continue;
        if (!gNoLinks)
            f.kept = platform::linkTempFile(f.target);
        if (f.kept.empty())
            f.before = readFile(f.target);
    }
    auto dropKept = [&] {
        for (auto& f : files)
            if (!f.kept.empty())
                removeQuietly(f.kept);
    };

    const std::string record = detail::commitRecordPath(recordDir);
    std::string recordTemp;
    auto dropTemps = [&] {
        for (const auto& f : files)
            if (!f.temp.empty() && !f.renamed)
                removeQuietly(f.temp);
        if (!recordTemp.empty())
            removeQuietly(recordTemp);
    };

    std::vector<detail::CommitEntry> entries;
    try {
        for (std::size_t i = 0; i < files.size(); ++i) {
            auto& f = files[i];
            f.temp = writeTemp(f.target, *f.bytes);
            entries.push_back({recorded(f.temp, recordDir), recorded(f.target, recordDir),
                               f.bytes->size(), detail::crc32(*f.bytes)});
            step("temp " + std::to_string(i + 1));
        }
        recordTemp = platform::writeTempFile(record, detail::encodeCommitRecord(entries));
        step("record written");
        platform::renameReplacing(recordTemp, record);
        recordTemp.clear();
        platform::syncDirectory(recordDir);
        step("record");
    } catch (...) {
        dropTemps();
        dropKept();
        removeQuietly(record);
        throw;
    }

    // Committed: from here a crash is finished by the next recovery.
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto& f = files[i];
        try {
            renameOver(f.temp, f.target);
        } catch (const std::exception& e) {
            // The record goes first: a crash while restoring must not roll the rest forward.
            removeQuietly(record);
            dropTemps();
            const std::string failures = restore(files);
            dropKept();
            throw Error(e.what() + failures);
        }
        f.renamed = true;
        step("rename " + std::to_string(i + 1));
    }
    for (const auto& d : dirs)
        platform::syncDirectory(d);
    step("renames synced");
    dropKept();
    std::error_code ec;
    fs::remove(platform::toPath(record), ec);
    // A record left here only names files already renamed; the next recovery drops it.
    step("done");
}

namespace testing {
void failNthWrite(int n) {
    gFailAt = n;
    gWrites = 0;
}
int writeCount() {
    return gWrites;
}
void failNthRename(int n) {
    gFailRenameAt = n;
    gRenames = 0;
}
void failRestores(bool on) {
    gFailRestores = on;
}
void withoutLinks(bool on) {
    gNoLinks = on;
}
void setStepHook(std::function<void(const std::string&)> hook) {
    gStepHook = std::move(hook);
}
} // namespace testing

} // namespace rs
