#include "fiscal/journal.h"

#include "base/platform.h"
#include "fiscal/protocol.h"
#include "storage/fileio.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace rs::fiscal {

namespace {

constexpr std::string_view kHeader = "routesales fiscal journal 1";

std::string hex(std::string_view s) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() * 2 + 1);
    out += 'x'; // keeps an empty text a word of its own
    for (char c : s) {
        const auto b = static_cast<std::uint8_t>(c);
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

[[noreturn]] void damaged() {
    throw FiscalError(FiscalError::Kind::Input, "Дневникът на фискалния печат е повреден.");
}

int digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    damaged();
}

std::string unhex(std::string_view s) {
    if (s.empty() || s[0] != 'x' || s.size() % 2 != 1)
        damaged();
    std::string out;
    for (std::size_t i = 1; i < s.size(); i += 2)
        out += static_cast<char>(digit(s[i]) * 16 + digit(s[i + 1]));
    return out;
}

std::size_t number(std::string_view s, std::size_t max) {
    std::size_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v > max)
        damaged();
    return v;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t j = line.find(' ', i);
        if (j == std::string_view::npos)
            j = line.size();
        out.push_back(line.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

} // namespace

std::string journalPathIn(const std::string& dir) {
    return dir + "fiscal_journal.txt";
}

std::string encodeJournal(const Journal& j) {
    std::string out(kHeader);
    out += "\nseq " + std::to_string(j.seq) + "\n";
    for (const auto& id : j.done)
        out += "done " + hex(id) + "\n";
    if (!j.refusedOpen.empty())
        out += "refused " + hex(j.refusedOpen) + "\n";
    if (j.job) {
        out += "job " + hex(j.job->id) + " " + std::to_string(j.job->part) + " " +
               std::to_string(static_cast<int>(j.job->phase)) + "\n";
        for (const auto& p : j.job->parts) {
            out += p.kind == JobPart::Kind::Fiscal ? "part fiscal\n" : "part service\n";
            for (const auto& c : p.commands)
                out += "cmd " + std::to_string(c.code) + " " + hex(c.data) + "\n";
        }
    }
    out += "end\n";
    return out;
}

Journal decodeJournal(std::string_view bytes) {
    Journal j;
    std::size_t pos = 0;
    bool header = false, ended = false;
    while (pos < bytes.size()) {
        std::size_t nl = bytes.find('\n', pos);
        if (nl == std::string_view::npos || ended)
            damaged(); // cut short, or something after the end
        const std::string_view line = bytes.substr(pos, nl - pos);
        pos = nl + 1;
        if (!header) {
            if (line != kHeader)
                damaged();
            header = true;
            continue;
        }
        const auto w = words(line);
        if (w.empty())
            damaged();
        if (w[0] == "seq" && w.size() == 2) {
            j.seq = static_cast<std::uint8_t>(number(w[1], kLastSeq));
        } else if (w[0] == "done" && w.size() == 2) {
            markDone(j, unhex(w[1]));
        } else if (w[0] == "refused" && w.size() == 2) {
            j.refusedOpen = unhex(w[1]);
        } else if (w[0] == "job" && w.size() == 4 && !j.job) {
            j.job = PendingJob{
                unhex(w[1]), {}, number(w[2], 1000), static_cast<Phase>(number(w[3], 2))};
        } else if (w[0] == "part" && w.size() == 2 && j.job) {
            if (w[1] != "fiscal" && w[1] != "service")
                damaged();
            j.job->parts.push_back(
                {w[1] == "fiscal" ? JobPart::Kind::Fiscal : JobPart::Kind::Service, {}});
        } else if (w[0] == "cmd" && w.size() == 3 && j.job && !j.job->parts.empty()) {
            j.job->parts.back().commands.push_back(
                {static_cast<int>(number(w[1], 0xFF)), unhex(w[2])});
        } else if (w[0] == "end" && w.size() == 1) {
            ended = true;
        } else {
            damaged();
        }
    }
    if (!ended || (j.job && j.job->part > j.job->parts.size()))
        damaged();
    return j;
}

Journal loadJournal(const std::string& path) {
    if (!platform::fileExists(path))
        return {};
    try {
        return decodeJournal(readFile(path, kMaxJournalBytes));
    } catch (const FileTooLarge&) {
        damaged();
    }
}

void saveJournal(const std::string& path, const Journal& j) {
    // Not under the directory's lock: the port's own lock already keeps a second sender out,
    // and a simulator keeping its state beside us must not make a print fail.
    platform::replaceFile(path, encodeJournal(j));
}

void markDone(Journal& j, const std::string& id) {
    if (isDone(j, id))
        return;
    j.done.push_back(id);
    if (j.done.size() > kMaxDone)
        j.done.erase(j.done.begin(),
                     j.done.begin() + static_cast<std::ptrdiff_t>(j.done.size() - kMaxDone));
}

bool isDone(const Journal& j, std::string_view id) {
    return std::find(j.done.begin(), j.done.end(), id) != j.done.end();
}

} // namespace rs::fiscal
