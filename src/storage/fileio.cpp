#include "storage/fileio.h"

#include "base/checksum.h"
#include "base/error.h"
#include "base/paths.h"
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
bool gRecordBeforeTemps = false;
std::function<void(const std::string&)> gStepHook;

void step(const std::string& name) {
    if (gStepHook)
        gStepHook(name);
}

std::string writeTemp(const std::string& target, const std::string& bytes) {
    ++gWrites;
    if (gFailAt > 0 && gWrites == gFailAt) {
        gFailAt = 0;
        throw Error("Cannot create file " + quotedPath(target) + ". Injected write failure");
    }
    return platform::writeTempFile(target, bytes);
}

void renameOver(const std::string& temp, const std::string& target) {
    ++gRenames;
    if (gFailRenameAt > 0 && gRenames == gFailRenameAt) {
        gFailRenameAt = 0;
        throw Error("Cannot create file " + quotedPath(target) + ". Injected rename failure");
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

std::string fileNameOf(const std::string& path) {
    return platform::fromPath(platform::toPath(path).filename());
}

struct Pending {
    std::string target, temp;
    const FileWrite* write;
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
                throw Error("Cannot create file " + quotedPath(f.target) +
                            ". Injected restore failure");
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
            failures += " Cannot restore file " + quotedPath(f.target) +
                        " to what it held before: " + e.what();
        }
    }
    return failures;
}

} // namespace

std::string dataFileTarget(const std::string& path) {
    // Whoever may write into a data directory must not be able to make a save replace, or a
    // backup copy, a file anywhere else.
    std::error_code ec;
    const fs::path p = platform::toPath(path);
    if (!fs::is_symlink(p, ec))
        return path;
    const fs::path target = fs::weakly_canonical(p, ec);
    std::error_code dirEc;
    const fs::path dir =
        fs::weakly_canonical(p.parent_path().empty() ? fs::path(".") : p.parent_path(), dirEc);
    if (ec || dirEc || target.parent_path() != dir || !target.has_filename())
        throw Error(quotedPath(path) +
                    " е връзка към файл извън собствената му папка и не е използван.");
    return platform::fromPath(p.parent_path() / target.filename());
}

std::string absoluteDirectory(const std::string& dir) {
    std::error_code ec;
    fs::path p = fs::absolute(platform::toPath(dir.empty() ? "." : dir), ec);
    if (ec)
        p = platform::toPath(dir);
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p.parent_path() != p)
        p = p.parent_path();
    return platform::fromPath(p);
}

namespace {

// A file to write and its bytes, both the caller's: a file's bytes are not copied to be written.
struct FileBytes {
    const std::string& path;
    const std::string& bytes;
};

// writeFilesInTurn's work, for writeFile's one file as for several.
void writeInTurn(const FileBytes* files, std::size_t count, std::size_t* written) {
    // Each directory's lock is held until its flush.
    std::vector<std::pair<std::string, std::unique_ptr<DirectoryLock>>> dirs;
    std::size_t done = 0;
    auto flush = [&] {
        if (written)
            *written = done;
        if (done > 0)
            for (const auto& d : dirs)
                platform::syncDirectory(d.first);
    };
    try {
        for (const FileBytes* f = files; f != files + count; ++f) {
            const std::string target = dataFileTarget(f->path);
            const std::string dir = directoryOf(target);
            if (std::none_of(dirs.begin(), dirs.end(),
                             [&](const auto& d) { return d.first == dir; }))
                dirs.emplace_back(dir, std::make_unique<DirectoryLock>(dir));
            const std::string temp = writeTemp(target, f->bytes);
            try {
                renameOver(temp, target);
            } catch (...) {
                removeQuietly(temp);
                throw;
            }
            ++done;
        }
    } catch (...) {
        flush();
        throw;
    }
    flush();
}

} // namespace

void writeFile(const std::string& path, const std::string& bytes) {
    const FileBytes one{path, bytes};
    writeInTurn(&one, 1, nullptr);
}

void writeFilesInTurn(const std::vector<std::pair<std::string, std::string>>& files,
                      std::size_t* written) {
    std::vector<FileBytes> refs;
    refs.reserve(files.size());
    for (const auto& [path, bytes] : files)
        refs.push_back({path, bytes});
    writeInTurn(refs.data(), refs.size(), written);
}

bool createDirectoriesDurably(const std::string& dir, std::error_code& ec) {
    ec.clear();
    std::vector<fs::path> missing;
    for (fs::path p = platform::toPath(dir).lexically_normal(); !p.empty(); p = p.parent_path()) {
        if (fs::exists(p, ec) || ec || p == p.parent_path())
            break;
        missing.push_back(p);
    }
    if (ec)
        return false;
    bool created = false;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, ec)) {
            if (ec)
                return false;
            continue; // made meanwhile by another program
        }
        created = true;
        const fs::path parent = it->parent_path();
        platform::syncDirectory(parent.empty() ? "." : platform::fromPath(parent));
    }
    return created && !ec;
}

std::string readFile(const std::string& path, std::size_t maxBytes, Links links,
                     platform::FileIdentity* identity) {
    platform::ReadableFile file(path, links);
    if (identity)
        *identity = file.identity();
    auto tooLarge = [&] { return FileTooLarge("File " + quotedPath(path) + " is too large"); };
    if (file.size() > maxBytes)
        throw tooLarge();
    std::string bytes(static_cast<std::size_t>(file.size()), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        const std::size_t n = file.read(bytes.data() + have, bytes.size() - have);
        if (n == 0)
            break;
        have += n;
    }
    bytes.resize(have);
    // A file that grows while it is read is still held to the bound.
    char more[4096];
    while (const std::size_t n = file.read(more, sizeof more)) {
        if (n > maxBytes - bytes.size())
            throw tooLarge();
        bytes.append(more, n);
    }
    return bytes;
}

void linkOrCopyFile(const std::string& from, const std::string& to) {
    linkOrCopyFiles({{from, to}});
}

void linkOrCopyFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<const std::pair<std::string, std::string>*> linked;
    for (const auto& f : files) {
        // Opened, not read: only a regular file is taken, as readFile takes it.
        platform::ReadableFile(f.first, Links::Follow);
        std::error_code ec;
        if (!gNoLinks)
            fs::create_hard_link(platform::toPath(f.first), platform::toPath(f.second), ec);
        if (!gNoLinks && !ec)
            linked.push_back(&f);
        else
            writeFile(f.second, readFile(f.first));
    }
    for (const auto* f : linked) {
        try {
            platform::syncFile(f->second);
        } catch (const Error&) {
            removeQuietly(f->second);
            writeFile(f->second, readFile(f->first));
        }
    }
}

void writeFilesTogether(const std::vector<FileWrite>& writes) {
    if (writes.empty())
        return;
    // The bytes of a write and their CRC-32, made now when it makes them; the previous file's
    // bytes go before the next one's are made.
    std::string made;
    auto release = [&made] {
        made.clear();
        made.shrink_to_fit();
    };
    auto bytesOf = [&](const FileWrite& w, std::uint32_t& crc) -> const std::string& {
        if (!w.make) {
            crc = crc32(w.bytes);
            return w.bytes;
        }
        release();
        w.make(made, crc);
        return made;
    };
    if (writes.size() == 1) {
        // One rename is one step already: no record needed, so no checksum either.
        std::uint32_t crc = 0;
        writeFile(writes[0].path, writes[0].make ? bytesOf(writes[0], crc) : writes[0].bytes);
        if (writes[0].make && writes[0].keep)
            writes[0].keep(std::move(made));
        if (writes[0].written)
            writes[0].written();
        step("done");
        return;
    }
    std::vector<Pending> files;
    files.reserve(writes.size());
    for (const auto& w : writes)
        files.push_back({dataFileTarget(w.path), {}, &w, {}, std::nullopt});

    // The record names its files by their bare names in its own directory, and recovery takes
    // nothing else: a change stays within one directory.
    const std::string recordDir = directoryOf(files[0].target);
    for (const auto& f : files)
        if (directoryOf(f.target) != recordDir)
            throw Error("Cannot create file " + quotedPath(f.target) +
                        ". The files of one change must lie in one directory, and " +
                        quotedPath(files[0].target) + " does not; nothing was changed");
    // A record whose names recovery refuses could leave half a change after a crash.
    for (const auto& f : files)
        if (!detail::isTableFileName(fileNameOf(f.target)))
            throw Error("Cannot create file " + quotedPath(f.target) +
                        ". Only table files (*.xml) are changed together; nothing was changed");
    DirectoryLock lock(recordDir);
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
            std::uint32_t crc = 0;
            const std::string& bytes = bytesOf(*f.write, crc);
            f.temp = writeTemp(f.target, bytes);
            entries.push_back({fileNameOf(f.temp), fileNameOf(f.target), bytes.size(), crc});
            if (f.write->make && f.write->keep)
                f.write->keep(std::move(made));
            step("temp " + std::to_string(i + 1));
        }
        release();
        recordTemp = platform::writeTempFile(record, detail::encodeCommitRecord(entries));
        step("record written");
        // The temporary files' names are made durable before the record that names them:
        // otherwise a power cut can keep the record and lose a temporary file, which the
        // recovery would then take for renamed already, and leave that file old.
        if (!gRecordBeforeTemps)
            platform::syncDirectory(recordDir);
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
    platform::syncDirectory(recordDir);
    step("renames synced");
    for (const auto& f : files)
        if (f.write->written)
            f.write->written();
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
void recordBeforeTemps(bool on) {
    gRecordBeforeTemps = on;
}
void setStepHook(std::function<void(const std::string&)> hook) {
    gStepHook = std::move(hook);
}
} // namespace testing

} // namespace rs
