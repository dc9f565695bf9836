/*
 * Plays a fiscal printer in memory, so that the sending side can be run without a device. Bytes
 * written to the transport are gathered into frames; a whole frame is refused with a NAK or
 * executed against the device's memory, and the encoded answer waits to be read. What is printed
 * collects as text, where finished receipts and reports can be counted by the start of their
 * closing lines. The memory, with the last sequence number and answer, can be saved as text and
 * loaded again, so a power cut in mid-receipt can be played through. Faults are keyed by the
 * frame's number, and time is a counter moved by reading, not a real wait.
 */
#include "device.h"

#include "base/error.h"
#include "base/linecodec.h"
#include "base/text.h"
#include "fiscal/printer.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace rs::fiscalsim {

using fiscal::Answer;
using fiscal::Request;
using fiscal::StatusBit;
namespace cmd = fiscal::cmd;
namespace bit = fiscal::bit;

namespace {

constexpr int kReportSyns = 5; // a report "prints" for a while

std::string money(std::int64_t hundredths) {
    char buf[32];
    // The sign is taken off first because division drops it for small amounts: -5 / 100 is 0, and
    // the text must be "-0.05".
    const std::int64_t a = hundredths < 0 ? -hundredths : hundredths;
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", hundredths < 0 ? "-" : "",
                  static_cast<long long>(a / 100), static_cast<long long>(a % 100));
    return buf;
}

// The amount with its sign, after `before`. Built by appending: a text put before a temporary
// string trips GCC's -Wrestrict.
std::string signedAmount(std::int64_t hundredths, std::string_view before = {}) {
    std::string s(before);
    // Zero counts as positive, so an exact payment reads "R+0".
    s += hundredths < 0 ? '-' : '+';
    s += std::to_string(hundredths < 0 ? -hundredths : hundredths);
    return s;
}

// A quantity in thousandths ("2", "2.5", "2.000").
std::optional<std::int64_t> quantity(std::string_view s) {
    // Whole and decimal digits are read apart and joined as thousandths: "2.5" gives 2 and "5",
    // padded to 500, so 2500. "2." is accepted as 2000, while ".5", a sign or a fourth decimal is
    // refused. Nine whole digits at most keep the result far from overflow.
    const std::size_t dot = s.find('.');
    std::string_view whole = s.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? "" : s.substr(dot + 1);
    if (whole.empty() || whole.size() > 9 || frac.size() > 3)
        return std::nullopt;
    std::int64_t v = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    std::int64_t f = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = i < frac.size() ? frac[i] : '0';
        if (c < '0' || c > '9')
            return std::nullopt;
        f = f * 10 + (c - '0');
    }
    return v * 1000 + f;
}

// The commands that need paper. execute refuses them before it changes anything when the paper is
// out; status, transaction, date and diagnostic queries are still answered.
bool printing(int code) {
    switch (code) {
    case cmd::kOpenFiscal:
    case cmd::kSaleLine:
    case cmd::kPayment:
    case cmd::kCloseFiscal:
    case cmd::kCancelFiscal:
    case cmd::kOpenService:
    case cmd::kServiceText:
    case cmd::kCloseService:
    case cmd::kDailyReport:
    case cmd::kMemoryReport:
        return true;
    default:
        return false;
    }
}

} // namespace

// One key=value line per field under a fixed first line. The keys must match those decodeMemory
// looks for, since it passes over a key it doesn't know without an error.
std::string encodeMemory(const DeviceMemory& m) {
    std::string out = "routesales fiscal device 1\n";
    auto put = [&](const char* key, const std::string& v) {
        out += std::string(key) + "=" + v + "\n";
    };
    put("password", m.password);
    put("all", std::to_string(m.allReceipts));
    put("fiscal", std::to_string(m.fiscalReceipts));
    put("closed", std::to_string(m.closedFiscal));
    put("cancelled", std::to_string(m.cancelled));
    put("z", std::to_string(m.zReports));
    put("open", std::to_string(static_cast<int>(m.open)));
    put("items", std::to_string(m.items));
    put("amount", std::to_string(m.amount));
    // "none" keeps a receipt with no payment yet apart from one with a payment of zero; sales and
    // cancelling depend on that difference.
    put("tender", m.tender ? std::to_string(*m.tender) : "none");
    put("paper", m.paper ? "1" : "0");
    put("seq", std::to_string(m.lastSeq));
    // Written as hex because an answer is raw bytes, and a newline among them would break the line
    // format.
    put("answer", codec::hex(m.lastAnswer));
    return out;
}

// A key that is absent leaves the field at its DeviceMemory default, and of a repeated key the
// last one counts. A wrong first line, a line without '=' or a bad number throws.
DeviceMemory decodeMemory(std::string_view bytes) {
    auto lines = text::split(bytes, '\n');
    if (lines.empty() || lines[0] != "routesales fiscal device 1")
        throw Error("Not a device state file.");
    DeviceMemory m;
    auto num = [](std::string_view v) {
        const auto x = codec::signedDecimal(v);
        if (!x)
            throw Error("Bad number in the device state file.");
        return *x;
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // The newline that ends the last line makes split return an empty piece after it.
        if (lines[i].empty())
            continue;
        const std::size_t eq = lines[i].find('=');
        if (eq == std::string_view::npos)
            throw Error("Bad line in the device state file.");
        // Split at the first '=', so a value may contain that character itself.
        const std::string_view k = lines[i].substr(0, eq), v = lines[i].substr(eq + 1);
        if (k == "password")
            m.password = std::string(v);
        else if (k == "all")
            m.allReceipts = static_cast<int>(num(v));
        else if (k == "fiscal")
            m.fiscalReceipts = static_cast<int>(num(v));
        else if (k == "closed")
            m.closedFiscal = static_cast<int>(num(v));
        else if (k == "cancelled")
            m.cancelled = static_cast<int>(num(v));
        else if (k == "z")
            m.zReports = static_cast<int>(num(v));
        else if (k == "open")
            m.open = static_cast<DeviceMemory::Open>(num(v) % 3);
        else if (k == "items")
            m.items = static_cast<int>(num(v));
        else if (k == "amount")
            m.amount = num(v);
        else if (k == "tender")
            m.tender = v == "none" ? std::nullopt : std::optional<std::int64_t>(num(v));
        else if (k == "paper")
            m.paper = v == "1";
        else if (k == "seq")
            m.lastSeq = static_cast<std::uint8_t>(num(v));
        else if (k == "answer") {
            auto answer = codec::unhex(v);
            if (!answer)
                throw Error("Bad answer in the device state file.");
            m.lastAnswer = std::move(*answer);
        }
    }
    return m;
}

Device::Device(DeviceMemory memory, Faults faults)
    : memory_(std::move(memory)), faults_(std::move(faults)) {}

// Starts a device from saved memory. A receipt open at the power cut remains open, and the sender
// has to finish or cancel it before it can open another.
Device Device::switchedOn(const DeviceMemory& memory, Faults faults) {
    Device d(memory, std::move(faults));
    if (memory.open != DeviceMemory::Open::None)
        d.print("--- прекъсване на захранването: бонът остава отворен ---");
    return d;
}

std::string Device::takePrintout() {
    // Empties the printout as it hands it over, so the next call returns only lines printed since.
    return std::exchange(printout_, {});
}

void Device::print(const std::string& line) {
    printout_ += line + "\n";
}

// A frame may arrive in pieces over several calls: `pending_` keeps the unfinished part. Once the
// power goes off, the remaining bytes are lost, but answers made earlier in the same call are
// still returned.
std::string Device::receive(std::string_view bytes) {
    std::string out;
    for (char b : bytes) {
        if (poweredOff_)
            return out;
        // Between frames, bytes are skipped until a start byte appears.
        if (pending_.empty()) {
            if (b == fiscal::kStart)
                pending_ += b;
            continue;
        }
        pending_ += b;
        // The second byte is the length, offset by 0x20. Below 0x24 it is refused at once, without
        // waiting for the rest; such a start is not counted in `frames_`. The cast keeps bytes
        // from 0x80 up from comparing as negative.
        if (pending_.size() == 2 && static_cast<std::uint8_t>(b) < 0x24) {
            pending_.clear();
            if (!faults_.silent)
                out += fiscal::kNak;
            continue;
        }
        // The start byte, the coded length and five more bytes make a whole frame: a length byte
        // of 0x2A stands for 10, so the frame is complete at 1 + 10 + 5 = 16 bytes.
        if (pending_.size() >= 2 &&
            pending_.size() == 1 + (static_cast<std::uint8_t>(pending_[1]) - 0x20u) + 5) {
            out += frame(pending_);
            pending_.clear();
        }
    }
    return out;
}

std::string Device::frame(std::string_view bytes) {
    // Counted before any check, so refused and unanswered frames have numbers too. The faults use
    // these numbers, starting at 1.
    const int n = ++frames_;
    if (faults_.silent)
        return {};
    // Refused before it is parsed or executed, so the sequence number is not used up and the same
    // frame sent again is carried out as new.
    if (faults_.nak.count(n))
        return std::string(1, fiscal::kNak);
    const auto request = fiscal::parseRequest(bytes);
    if (!request)
        return std::string(1, fiscal::kNak);
    received_.push_back(*request);
    if (faults_.paperOutAt == n)
        memory_.paper = false;
    std::string answer;
    // Only the sequence number is compared, not the command, so a sender must change it for each
    // new command. The test for an empty answer lets a fresh device accept a first number that
    // happens to equal its initial `lastSeq`.
    if (request->seq == memory_.lastSeq && !memory_.lastAnswer.empty()) {
        answer = memory_.lastAnswer; // already done: only the answer again
    } else {
        answer = fiscal::buildAnswer(execute(*request));
        memory_.lastSeq = request->seq;
        memory_.lastAnswer = answer;
    }
    // The command has been carried out and its answer stored; just the reply is lost. A device
    // switched on from this memory gives the stored answer when the frame is repeated, instead of
    // printing twice.
    if (faults_.powerOffAfter == n) {
        poweredOff_ = true;
        return {};
    }
    if (faults_.drop.count(n))
        return {};
    // Changes this copy alone. `lastAnswer` stays whole, so a repeat of the frame gets the
    // undamaged answer.
    if (faults_.damage.count(n))
        answer[answer.size() - 2] = static_cast<char>(answer[answer.size() - 2] ^ 0x01);
    // SYNs go ahead of the answer to show the device is busy. A fault set for this frame replaces
    // the usual number, even with zero.
    int syns = fiscal::isLongCommand(request->code) ? kReportSyns : 0;
    if (auto it = faults_.syns.find(n); it != faults_.syns.end())
        syns = it->second;
    return std::string(static_cast<std::size_t>(syns), fiscal::kSyn) + answer;
}

// Carries out one command. Each case checks the state and the data first and changes the receipt
// only after that, so a refused command leaves the receipt as it was. Refusals are status bits in
// a normal answer, not a NAK.
Answer Device::execute(const Request& r) {
    Answer a;
    a.seq = r.seq;
    a.code = r.code;
    auto& m = memory_;
    using Open = DeviceMemory::Open;
    // It only marks the answer; the case itself has to leave before it changes anything.
    auto fail = [&](StatusBit b) {
        a.status.set(b);
        a.status.set(bit::kGeneralError);
    };
    // Runs after the command, so the open bits tell the new state: the answer to a successful
    // opening already shows the receipt as open.
    auto finish = [&] {
        if (!m.paper)
            a.status.set(bit::kNoPaper);
        a.status.set(bit::kFiscalOpen, m.open == Open::Fiscal);
        a.status.set(bit::kServiceOpen, m.open == Open::Service);
        return a;
    };
    const std::string text = text::fromCp1251(r.data);
    // The count of wrong passwords is not part of the saved memory, so a device switched on again
    // starts unlocked.
    if (wrongPasswords_ >= 3 && r.code != cmd::kStatus && r.code != cmd::kTransaction) {
        fail(bit::kNotAllowed); // locked until switched off
        return finish();
    }
    if (printing(r.code) && !m.paper) {
        fail(bit::kNoPaper);
        return finish();
    }
    switch (r.code) {
    case cmd::kOpenFiscal: {
        const auto f = text::split(r.data, ',');
        if (m.open != Open::None) {
            fail(bit::kNotAllowed);
        } else if (f.size() != 3 || f[0].empty() || f[2].empty()) {
            fail(bit::kSyntax);
        } else if (f[1] != m.password) {
            ++wrongPasswords_;
            fail(bit::kNotAllowed);
        } else {
            wrongPasswords_ = 0;
            m.open = Open::Fiscal;
            m.items = 0;
            m.amount = 0;
            m.tender.reset();
            // Both counters move at opening, so a receipt cancelled later keeps its number.
            // Service receipts raise only the first: one service receipt and then a first fiscal
            // one answer "2,1".
            ++m.allReceipts;
            ++m.fiscalReceipts;
            a.data = std::to_string(m.allReceipts) + "," + std::to_string(m.fiscalReceipts);
            print("=== ФИСКАЛЕН БОН № " + std::to_string(m.fiscalReceipts) + " ===");
        }
        break;
    }
    case cmd::kSaleLine: {
        const auto f = text::split(r.data, '\t');
        // The first payment ends the sales, even if it was for zero, because `tender` then has a
        // value.
        if (m.open != Open::Fiscal || m.tender) {
            fail(bit::kNotAllowed);
            break;
        }
        if (f.size() != 2 || f[1].size() < 2) {
            fail(bit::kSyntax);
            break;
        }
        // The tax group: a Cyrillic А..З (C0h..C7h) or a Latin A..H.
        const auto g = static_cast<unsigned char>(f[1][0]);
        std::string_view price = f[1].substr(1);
        // One piece in thousandths, used when the price has no "*quantity" after it.
        std::int64_t qty = 1000;
        if (const std::size_t star = price.find('*'); star != std::string_view::npos) {
            auto q = quantity(price.substr(star + 1));
            if (!q) {
                fail(bit::kSyntax);
                break;
            }
            qty = *q;
            price = price.substr(0, star);
        }
        const auto p = fiscal::parseAmount(price);
        // The name is measured in its CP1251 bytes, one to a character, so the limit is 42
        // characters.
        if (!((g >= 0xC0 && g <= 0xC7) || (g >= 'A' && g <= 'H')) || !p || f[0].size() > 42) {
            fail(bit::kSyntax);
            break;
        }
        // Hundredths times thousandths, brought back to hundredths with half a unit added for
        // rounding: 1.99 * 2.5 is 199 * 2500 + 500 = 498000, so 498, or 4.98.
        const std::int64_t value = (*p * qty + 500) / 1000;
        m.amount += value;
        ++m.items;
        print(text::fromCp1251(f[0]) + "  " + text::fromCp1251(f[1].substr(0, 1)) + "  " +
              money(value));
        break;
    }
    case cmd::kPayment: {
        const auto f = text::split(r.data, '\t');
        if (m.open != Open::Fiscal || m.items == 0) {
            fail(bit::kNotAllowed);
            break;
        }
        if (f.size() != 2) {
            fail(bit::kSyntax);
            break;
        }
        // An empty amount pays what is still due: with 500 on the receipt and 200 paid, 300.
        std::int64_t paid = m.amount - m.tender.value_or(0);
        if (!f[1].empty()) {
            std::string_view v = f[1];
            // A letter for the kind of payment may precede the amount. It is taken off, and the
            // sum alone is recorded.
            if (!v.empty() && (v[0] == 'P' || v[0] == 'N' || v[0] == 'C' || v[0] == 'D'))
                v.remove_prefix(1);
            const auto amount = fiscal::parseAmount(v);
            if (!amount || *amount < 0) {
                fail(bit::kSyntax);
                break;
            }
            paid = *amount;
        }
        m.tender = m.tender.value_or(0) + paid;
        print("ОБЩО  " + money(m.amount));
        print("В БРОЙ  " + money(paid));
        // R gives the change and D what is still due. On a receipt of 500, a payment of 200
        // answers "D+300"; another of 500 brings the total to 700 and answers "R+200".
        a.data = *m.tender >= m.amount ? signedAmount(*m.tender - m.amount, "R")
                                       : signedAmount(m.amount - *m.tender, "D");
        break;
    }
    case cmd::kCloseFiscal:
        if (m.open != Open::Fiscal || !m.tender || *m.tender < m.amount) {
            fail(bit::kNotAllowed);
            break;
        }
        // Items, amount and tender are not cleared here but at the next opening, so kTransaction
        // can still tell how the last receipt ended.
        m.open = Open::None;
        ++m.closedFiscal;
        a.data = std::to_string(m.allReceipts) + "," + std::to_string(m.fiscalReceipts);
        // The line has to begin with kFiscalEnd, since countPrintout recognises a closed receipt
        // by that.
        print(std::string(kFiscalEnd) + " № " + std::to_string(m.fiscalReceipts) + " ===");
        break;
    case cmd::kCancelFiscal:
        // After a payment the receipt can no longer be cancelled; it has to be paid in full and
        // closed.
        if (m.open != Open::Fiscal || m.tender) {
            fail(bit::kNotAllowed);
            break;
        }
        m.open = Open::None;
        ++m.cancelled;
        print(std::string(kCancelled) + " № " + std::to_string(m.fiscalReceipts) + " ===");
        break;
    case cmd::kOpenService:
        if (m.open != Open::None) {
            fail(bit::kNotAllowed);
            break;
        }
        m.open = Open::Service;
        ++m.allReceipts;
        a.data = std::to_string(m.allReceipts);
        print("=== СЛУЖЕБЕН БОН ===");
        break;
    case cmd::kServiceText:
        if (m.open != Open::Service) {
            fail(bit::kNotAllowed);
            break;
        }
        if (!r.data.empty() && r.data[0] == '\t') {
            fail(bit::kSyntax);
            break;
        }
        print("#" + text + "#");
        break;
    case cmd::kCloseService:
        if (m.open != Open::Service) {
            fail(bit::kNotAllowed);
            break;
        }
        m.open = Open::None;
        a.data = std::to_string(m.allReceipts);
        print(std::string(kServiceEnd) + " ===");
        break;
    case cmd::kStatus:
        // Called for its effect on `a.status`: the bits must be in place before the bytes are
        // copied into the data. The case then returns directly.
        finish();
        for (auto b : a.status.bytes)
            a.data += static_cast<char>(b);
        return a;
    case cmd::kTransaction:
        // Open flag, items, amount and, once something is paid, the tender: "1,2,+498" becomes
        // "1,2,+498,+200" after a payment of 200. The flag is 1 for a service receipt too. The
        // zeroTender fault reports "+0" before any payment has been made.
        a.data = std::string(m.open != Open::None ? "1" : "0") + "," + std::to_string(m.items) +
                 "," + signedAmount(m.amount) +
                 (m.tender                                       ? signedAmount(*m.tender, ",")
                  : faults_.zeroTender && m.open == Open::Fiscal ? std::string(",+0")
                                                                 : std::string());
        break;
    case cmd::kDailyReport:
        if (m.open != Open::None || (r.data != "0" && r.data != "2")) {
            // Wrong data is reported as a syntax error even when an open receipt would forbid the
            // report as well.
            fail(r.data != "0" && r.data != "2" ? bit::kSyntax : bit::kNotAllowed);
            break;
        }
        // "0" is the Z report and raises the counter; "2", the X report, leaves it as it was.
        if (r.data == "0")
            ++m.zReports;
        a.data = std::to_string(m.zReports) + ",0,0,0,0,0";
        print(std::string(kReport) + (r.data == "0" ? " ДНЕВЕН Z" : " ДНЕВЕН X") + " ===");
        break;
    case cmd::kMemoryReport:
        if (m.open != Open::None) {
            fail(bit::kNotAllowed);
            break;
        }
        // Only the length of the period is checked, not its digits; it is printed as received.
        if (r.data.size() != 4 && r.data.size() != 13) {
            fail(bit::kSyntax);
            break;
        }
        print(std::string(kReport) + " ФИСКАЛНА ПАМЕТ " + text + " ===");
        break;
    case cmd::kDateTime:
        // A fixed time, so that runs give the same answer whatever the computer's clock says.
        a.data = "01-01-26 12:00:00";
        break;
    case cmd::kDiagnostic:
        a.data = "routesales simulator,1.0";
        break;
    default:
        fail(bit::kBadCommand);
        break;
    }
    return finish();
}

// Counts closing lines, so a receipt still open is not included and one cancelled is counted apart
// from those closed.
PrintoutCount countPrintout(std::string_view printout) {
    PrintoutCount c;
    for (auto line : text::split(printout, '\n')) {
        if (line.starts_with(kFiscalEnd))
            ++c.fiscal;
        else if (line.starts_with(kCancelled))
            ++c.cancelled;
        else if (line.starts_with(kServiceEnd))
            ++c.service;
        else if (line.starts_with(kReport))
            ++c.reports;
    }
    return c;
}

void DeviceTransport::write(std::string_view bytes) {
    // The device works within the write itself; its replies wait in `inbox_` for read.
    inbox_ += device_.receive(bytes);
    // Checked after the device has had the bytes: a command completed by this write is done, but
    // the sender stops before it can read the answer.
    if (++writes_ == killAfter_)
        throw SenderKilled{};
}

std::string DeviceTransport::read(std::size_t max, std::chrono::milliseconds timeout) {
    if (inbox_.empty()) {
        // Nothing can arrive while the caller waits, so the whole timeout passes on the simulated
        // clock at once and the empty result means it ran out.
        clock_ += timeout;
        return {};
    }
    // One byte at a time, so that a SYN moves the clock as the device's rhythm would.
    std::string out = inbox_.substr(0, std::min<std::size_t>(max, 1));
    inbox_.erase(0, out.size());
    // Each SYN stands for 60 ms, so a report's five take 300 ms; other bytes take no time.
    clock_ += out[0] == fiscal::kSyn ? std::chrono::milliseconds(60) : std::chrono::milliseconds(0);
    return out;
}

} // namespace rs::fiscalsim
