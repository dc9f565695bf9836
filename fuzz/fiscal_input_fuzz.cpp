// Gives arbitrary bytes to every reader of what the fiscal sender finds on disk: as a command
// list (parseCommandList, jobPartOf) and as a print-job journal (decodeJournal). Besides the
// sanitizers' checks:
// - a list that reads must read back the same from the lines the program would write for it,
//   and every command of a receipt taken must be one the link can frame;
// - a journal that reads must encode to bytes that read back to the same journal.
// The unit tests replay fuzz/fiscal_seeds through this same entry.

#include "fiscal/journal.h"
#include "fiscal/printer.h"
#include "fiscal/protocol.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void readAsCommandList(std::string_view bytes) {
    namespace fi = rs::fiscal;
    std::vector<fi::Command> commands;
    try {
        commands = fi::parseCommandList(bytes);
    } catch (const fi::FiscalError&) {
        return;
    }
    std::string written;
    for (const auto& c : commands)
        written += "CMD->" + std::to_string(c.code) + "->" + c.data + "\r\n";
    try {
        if (fi::parseCommandList(written) != commands)
            fail("a command list reads differently from its own lines");
    } catch (const fi::FiscalError&) {
        fail("the lines of a command list that read are refused");
    }
    fi::JobPart part;
    try {
        part = fi::jobPartOf(commands);
    } catch (const fi::FiscalError&) {
        return;
    }
    if (part.commands != commands || part.commands.size() < 2)
        fail("a receipt taken is not its commands");
    for (const auto& c : part.commands) {
        try {
            fi::buildRequest(fi::kFirstSeq, c.code, c.data);
        } catch (const fi::FiscalError&) {
            fail("a receipt taken holds a command that cannot be framed");
        }
    }
}

void readAsJournal(std::string_view bytes) {
    namespace fi = rs::fiscal;
    fi::Journal journal;
    try {
        journal = fi::decodeJournal(bytes);
    } catch (const fi::FiscalError&) {
        return;
    }
    try {
        if (fi::decodeJournal(fi::encodeJournal(journal)) != journal)
            fail("a journal reads back differently from its own bytes");
    } catch (const fi::FiscalError&) {
        fail("the bytes of a journal that read are refused");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both readers take every input: a seed is a file as found on disk, of either kind.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    readAsCommandList(bytes);
    readAsJournal(bytes);
    return 0;
}
