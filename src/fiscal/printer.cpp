/*
 * Turns command lists into receipts and prints them through a journal, so that a job cut off
 * halfway can be settled on the next run. parseCommandList and jobPartOf check a list before it
 * becomes part of a job. print queues the job, then finishPending lets recover end what was left
 * open and hands the waiting jobs to runJob one by one. Job commands pass through run, which turns
 * failure bits into exceptions. phase, part and acked are saved before the command they speak of
 * is sent; recover weighs them against the device's state, so the order of saves and sends must
 * stay as it is.
 */
#include "fiscal/printer.h"

#include "base/text.h"
#include "fiscal/commands.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace rs::fiscal {

namespace {

using namespace cmd;

// line counts from 1. jobPartOf passes a command's index plus one, which matches the file's line
// because parseCommandList takes one command per line and refuses gaps.
[[noreturn]] void badList(std::size_t line, const std::string& why) {
    throw FiscalError(FiscalError::Kind::Input,
                      "Ред " + std::to_string(line) + " на списъка с команди: " + why);
}

bool isOpenOrClose(int code) {
    return code == kOpenFiscal || code == kCloseFiscal || code == kCancelFiscal ||
           code == kOpenService || code == kCloseService;
}

// A failure that comes from the command itself, not from paper, memory or mechanism: sending
// it again cannot help.
bool refusedForContent(const Status& s) {
    // A device fault outweighs a content one: with both the syntax and the no-paper bit set this
    // is false, and the job keeps waiting instead of being set aside.
    return isFailure(s) && !s.has(bit::kNoPaper) && !s.has(bit::kFiscalMemoryFull) &&
           !s.has(bit::kFiscalMemoryError) && !s.has(bit::kPrinterFault);
}

// Lets runJob tell by type a refusal that sets the job aside from a fault that leaves it waiting.
// To other callers it is an ordinary FiscalError.
class ContentRefused : public FiscalError {
public:
    using FiscalError::FiscalError;
};

// The command that pays a fiscal receipt: its first payment, or the close when it has none
// (the close then pays the rest).
std::size_t paymentIndex(const JobPart& p) {
    // Open, sale, payment, payment, close gives 2, the first payment; open, sale, close gives 2 as
    // well, the close.
    for (std::size_t i = 0; i < p.commands.size(); ++i)
        if (p.commands[i].code == kPayment)
            return i;
    // Needs at least one command; jobPartOf lets no part through with fewer than two.
    return p.commands.size() - 1;
}

[[noreturn]] void unreadable(int code) {
    throw FiscalError(FiscalError::Kind::Device,
                      "Неразбираем отговор на фискалното устройство на команда " +
                          std::to_string(code) + ".");
}

} // namespace

std::vector<Command> parseCommandList(std::string_view bytes) {
    std::vector<Command> out;
    std::size_t pos = 0, lineNo = 0;
    while (pos < bytes.size()) {
        ++lineNo;
        std::size_t nl = bytes.find('\n', pos);
        std::string_view line =
            bytes.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // pos moves past the line before the line is looked at, so the blank-line test below
        // searches only what follows it.
        pos = nl == std::string_view::npos ? bytes.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty()) {
            // An editor's or a writer's last line end is harmless; a gap between commands is not.
            if (bytes.find_first_not_of("\r\n", pos) == std::string_view::npos)
                break;
            badList(lineNo, "празен ред между командите.");
        }
        if (!line.starts_with(kLineStart))
            badList(lineNo, "не започва с CMD->.");
        line.remove_prefix(kLineStart.size());
        // The first arrow after the prefix ends the code; a later one belongs to the data.
        const std::size_t arrow = line.find(kLineArrow);
        int code = 0;
        // When there is no arrow this is the whole rest of the line. The npos is refused below,
        // before it could be used to cut out the data.
        const std::string_view digits = line.substr(0, arrow);
        // from_chars stops at the first character that is no digit, so end must reach the end of
        // digits: "48x" is refused although 48 was read. A minus sign is read, but the range check
        // then refuses the value.
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
        if (arrow == std::string_view::npos || digits.empty() || ec != std::errc() ||
            end != digits.data() + digits.size() || code < kFirst || code > kLast)
            badList(lineNo, "няма валиден код на команда.");
        const std::string_view data = line.substr(arrow + kLineArrow.size());
        // Without the unsigned cast Cyrillic letters of Windows-1251 would be negative where char
        // is signed, and would count as control characters.
        for (char c : data)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                badList(lineNo, "данните съдържат управляващ знак.");
        out.push_back({code, std::string(data)});
    }
    return out;
}

JobPart jobPartOf(std::vector<Command> commands) {
    // Two commands at least, so that the open and the close are different entries.
    if (commands.size() < 2)
        throw FiscalError(FiscalError::Kind::Input, "Списъкът с команди не е цял бон.");
    JobPart part;
    const int first = commands.front().code, last = commands.back().code;
    if (first == kOpenFiscal && last == kCloseFiscal)
        part.kind = JobPart::Kind::Fiscal;
    else if (first == kOpenService && last == kCloseService)
        part.kind = JobPart::Kind::Service;
    else
        throw FiscalError(FiscalError::Kind::Input,
                          "Списъкът с команди не започва с отваряне и не завършва със затваряне "
                          "на бон.");
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (i > 0 && i + 1 < commands.size() && isOpenOrClose(commands[i].code))
            badList(i + 1, "второ отваряне или затваряне на бон.");
        // The frame is thrown away; it is built only for the checks in buildRequest, with any
        // valid SEQ. Data too long for a frame is thus refused here, not when half the receipt is
        // printed.
        try {
            buildRequest(kFirstSeq, commands[i].code, commands[i].data);
        } catch (const FiscalError& e) {
            badList(i + 1, e.what());
        }
    }
    part.commands = std::move(commands);
    return part;
}

// Without a point the digits already are hundredths; with one they are whole units: "+1250",
// "12.50" and "12.5" all give 1250. "12.", ".50" and "12.505" give none.
std::optional<std::int64_t> parseAmount(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const std::size_t dot = s.find('.');
    std::string_view whole = s.substr(0, dot), fraction;
    if (dot != std::string_view::npos) {
        fraction = s.substr(dot + 1);
        if (fraction.empty() || fraction.size() > 2)
            return std::nullopt;
    }
    // 15 digits times 100 stays below 10^17, far inside int64, so the sums below cannot overflow.
    if (whole.empty() || whole.size() > 15)
        return std::nullopt;
    std::int64_t v = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (dot != std::string_view::npos) {
        std::int64_t f = 0;
        for (char c : fraction) {
            if (c < '0' || c > '9')
                return std::nullopt;
            f = f * 10 + (c - '0');
        }
        // A single digit after the point is tenths: "12.5" is 12 * 100 + 5 * 10.
        v = v * 100 + (fraction.size() == 1 ? f * 10 : f);
    }
    // The sign is applied last, so that "-0.50" gives -50 though its whole part is zero.
    return negative ? -v : v;
}

std::vector<std::string> describeState(const DeviceState& s) {
    std::vector<std::string> out;
    out.push_back(s.fiscalOpen    ? "Отворен бон: фискален"
                  : s.serviceOpen ? "Отворен бон: служебен"
                                  : "Отворен бон: няма");
    // The graver state wins where several bits are set: no paper hides paper low, and below a
    // memory error hides full, and full hides low.
    out.push_back(s.status.has(bit::kNoPaper)    ? "Хартия: няма"
                  : s.status.has(bit::kPaperLow) ? "Хартия: на привършване"
                                                 : "Хартия: има");
    out.push_back(s.status.has(bit::kFiscalMemoryError) ? "Фискална памет: грешка"
                  : s.status.has(bit::kFiscalMemoryFull) ? "Фискална памет: пълна"
                  : s.status.has(bit::kFiscalMemoryLow)
                      ? "Фискална памет: остават по-малко от 50 записа"
                      : "Фискална памет: изправна");
    // The bits told in the three lines above are cleared in a copy, so that statusMessages does
    // not repeat them.
    Status rest = s.status;
    for (StatusBit b : {bit::kNoPaper, bit::kPaperLow, bit::kFiscalOpen, bit::kServiceOpen,
                        bit::kFiscalMemoryLow, bit::kFiscalMemoryFull, bit::kFiscalMemoryError})
        rest.set(b, false);
    for (auto& m : statusMessages(rest))
        out.push_back(m);
    return out;
}

void recordJob(const std::string& journalPath, const std::string& id,
               const std::vector<JobPart>& parts, const std::string& label,
               const std::vector<std::string>& keys) {
    Journal j = loadJournal(journalPath);
    // A job already known is left as it stands and the file is not written.
    if (isDone(j, id) || findJob(j, id))
        return;
    addJob(j, id, label.empty() ? id : label, keys, parts);
    saveJournal(journalPath, j);
}

std::string setAsideText(const PendingJob& job) {
    const std::string n = std::to_string(job.number);
    return "Печат № " + n + " (" + job.label + ") е оставен настрана: " + job.reason +
           " Следващите печати продължават (routesales-fiscal jobs; retry " + n + " или drop " + n +
           ").";
}

// Members are built in the order the class declares them: journal_ reads path_, since the
// parameter has been moved from, and link_ starts from journal_.seq. Changing the declarations'
// order breaks this.
FiscalPrinter::FiscalPrinter(Transport& transport, std::string journalPath, LinkLimits limits)
    : transport_(transport), path_(std::move(journalPath)), journal_(openJournal(path_)),
      link_(
          transport, journal_.seq,
          [this](std::uint8_t upTo) {
              // Kept on disk before any SEQ up to upTo is sent, so that the next start does not
              // take one for unused.
              journal_.seq = upTo;
              save();
          },
          limits) {}

void FiscalPrinter::save() {
    saveJournal(path_, journal_);
}

Answer FiscalPrinter::run(const Command& c) {
    // Tested before execute, so that nothing is sent. The whole data of the open is compared, so
    // an open with other data goes through.
    if (c.code == kOpenFiscal && !journal_.refusedOpen.empty() && c.data == journal_.refusedOpen)
        throw FiscalError(FiscalError::Kind::Refused,
                          "Фискалното устройство вече отказа паролата на оператора; бонът не се "
                          "отваря повторно с нея, защото три грешни пароли заключват "
                          "устройството. Проверете паролата (FiscalPassword).");
    Answer a = link_.execute(c.code, c.data);
    const Status& s = a.status;
    if (isFailure(s)) {
        // A refused open with paper and nothing open can only be the operator or password.
        if (c.code == kOpenFiscal && (s.has(bit::kSyntax) || s.has(bit::kNotAllowed)) &&
            !s.has(bit::kNoPaper) && !s.has(bit::kFiscalOpen) && !s.has(bit::kServiceOpen)) {
            // Saved before the throw, so that the check at the top holds after a restart too.
            journal_.refusedOpen = c.data;
            save();
            throw FiscalError(FiscalError::Kind::Refused,
                              "Фискалното устройство отказа паролата на оператора. Проверете "
                              "паролата (FiscalPassword); отварянето няма да се опита отново с "
                              "нея.");
        }
        const std::string text = "Фискалното устройство не изпълни команда " +
                                 std::to_string(c.code) + ": " + failureMessage(s);
        if (refusedForContent(s))
            throw ContentRefused(FiscalError::Kind::Device, text);
        throw FiscalError(FiscalError::Kind::Device, text);
    }
    // Here the status shows no failure and only the answer's first letter tells of the refusal. It
    // is not a ContentRefused, so it leaves runJob with the payment not counted in acked, and the
    // next recover settles the receipt.
    if (c.code == kPayment && !a.data.empty() && (a.data[0] == 'F' || a.data[0] == 'D'))
        throw FiscalError(FiscalError::Kind::Device,
                          "Фискалното устройство не прие плащането: платената сума не покрива "
                          "бона.");
    // An accepted open proves its password, so the refused one is forgotten. The test spares a
    // journal write on every other open.
    if (c.code == kOpenFiscal && !journal_.refusedOpen.empty()) {
        journal_.refusedOpen.clear();
        save();
    }
    return a;
}

DeviceState FiscalPrinter::readState() {
    DeviceState st;
    st.status = link_.execute(kStatus, "X").status;
    // Sent through link_ and not run, so that a failure bit such as no paper is reported in the
    // state instead of ending the reading.
    const Answer t = link_.execute(kTransaction, "T");
    if (t.status.has(bit::kBadCommand) || t.status.has(bit::kSyntax))
        unreadable(kTransaction);
    // Open flag, items, amount and, once there is one, the tender: "1,3,+1250,+2000" gives 3
    // items, 1250 due and 2000 paid. The flag is only checked for form; what is open is read from
    // the status bits.
    const auto f = text::split(t.data, ',');
    if (f.size() < 3 || f.size() > 4)
        unreadable(kTransaction);
    auto items = parseAmount(f[1]);
    auto amount = parseAmount(f[2]);
    // The upper bound on items also keeps the cast to int in range.
    if (!items || !amount || *items < 0 || *items > 100000 || (f[0] != "0" && f[0] != "1"))
        unreadable(kTransaction);
    st.items = static_cast<int>(*items);
    st.amount = *amount;
    if (f.size() == 4) {
        st.tender = parseAmount(f[3]);
        if (!st.tender)
            unreadable(kTransaction);
    }
    st.status = t.status; // the later of the two
    st.fiscalOpen = st.status.has(bit::kFiscalOpen);
    st.serviceOpen = st.status.has(bit::kServiceOpen);
    return st;
}

bool FiscalPrinter::hasPending() const {
    return hasWaitingJob(journal_);
}

// Settles the job that was cut off, if there is one, then ends the receipt open on the device. An
// open receipt no job accounts for is closed when paid and cancelled otherwise.
void FiscalPrinter::recover() {
    const DeviceState st = readState();
    bool closeFiscal = st.paid();
    auto it = std::find_if(journal_.jobs.begin(), journal_.jobs.end(),
                           [](const PendingJob& j) { return j.phase != Phase::Pending; });
    if (it != journal_.jobs.end()) {
        PendingJob& job = *it;
        const JobPart& part = job.parts[job.part];
        // runJob saves acked before it sends the next command, so the command at index answered
        // may have gone out without its answer being recorded.
        const std::size_t answered = job.acked, size = part.commands.size();
        enum class End { Printed, Again, Aside } end = End::Again;
        std::string why;
        if (part.kind == JobPart::Kind::Fiscal) {
            // What the journal knows of the payment decides; the device's state only where
            // the payment may have gone out unanswered. Where the two disagree, the receipt is
            // never printed a second time.
            const std::size_t pay = paymentIndex(part);
            // For open, sale, payment, close the payment is at 2. With acked 1 it was not sent,
            // with 2 it may be out, with 3 it was answered; payMaybeOut covers the last two.
            const bool payAnswered = pay < answered;
            const bool payMaybeOut = job.phase == Phase::Opened && pay <= answered;
            if (!st.fiscalOpen) {
                // No fiscal receipt is open: if the payment may have gone out, the receipt counts
                // as complete; before that point nothing was sold and the part starts over.
                end = payMaybeOut ? End::Printed : End::Again;
            } else if (payAnswered) {
                // paid() is not used here because it wants an amount above 0. The payment is known
                // to be answered, so a receipt of 0 with a tender of 0 may be closed.
                closeFiscal = st.tender && *st.tender >= st.amount;
                end = closeFiscal ? End::Printed : End::Aside;
                if (!closeFiscal)
                    why = "Плащането е прието от фискалното устройство, а то отчита бона като "
                          "неплатен; бонът е анулиран и не се печата отново без проверка.";
            } else if (st.paid()) {
                closeFiscal = true;
                end = payMaybeOut ? End::Printed : End::Aside;
                if (!payMaybeOut)
                    why = "Фискалното устройство отчита бона като платен, а плащане не е "
                          "изпращано; бонът е затворен и не се печата отново без проверка.";
            } else {
                // Open and unpaid: end stays Again, so the receipt is cancelled below and the part
                // is printed anew from its open command.
                closeFiscal = false;
            }
        } else if (!st.serviceOpen && answered + 1 >= size && job.phase == Phase::Opened) {
            end = End::Printed; // closed: every line was answered and the close may be out
        }
        // The journal learns the outcome before the device is told, so that a cut here is
        // resolved the same way next time.
        job.phase = Phase::Pending;
        // acked counts within one part, so it starts from 0 whether the part is repeated or the
        // next one follows.
        job.acked = 0;
        if (end == End::Printed)
            ++job.part;
        if (end == End::Aside)
            setJobAside(job, why);
        // retireJob takes the job out of the list; job, part and it must not be used after it.
        if (job.part == job.parts.size())
            retireJob(journal_, static_cast<std::size_t>(it - journal_.jobs.begin()));
        save();
    }
    if (st.fiscalOpen)
        run({closeFiscal ? kCloseFiscal : kCancelFiscal, ""});
    else if (st.serviceOpen)
        run({kCloseService, ""});
}

void FiscalPrinter::setAside(PendingJob& job, const std::string& reason) {
    // acked is the index of the refused command. With the payment at 2, a refusal at 1 or of the
    // payment itself sets the job aside; one at 3 leaves the outcome to recover.
    const JobPart& part = job.parts[job.part];
    // Once the device took the payment the receipt is printed, whatever it refuses after:
    // it is ended as a cut one would be.
    if (part.kind != JobPart::Kind::Fiscal || paymentIndex(part) >= job.acked) {
        setJobAside(job, reason);
        save();
    }
    // Comes after the save, so that the job stays set aside even if ending the receipt fails.
    recover();
}

void FiscalPrinter::runJob(std::size_t index) {
    PendingJob& job = journal_.jobs[index];
    // Only the parts still to print count towards the limit. With the default limits 12 commands
    // give 60 s + 12 x 1 s = 72 s, and the recover after a refusal falls under it too.
    std::size_t commands = 0;
    for (std::size_t i = job.part; i < job.parts.size(); ++i)
        commands += job.parts[i].commands.size();
    const Link::JobBound bound(link_, commands);
    while (job.part < job.parts.size()) {
        const JobPart& part = job.parts[job.part];
        // Saved before the open is sent, so that a cut during the open is found by recover.
        job.phase = Phase::Opening;
        job.acked = 0;
        save();
        // Outside the try: a refused open does not set the job aside but ends the run, with the
        // job still in the journal as Opening.
        run(part.commands.front());
        job.phase = Phase::Opened;
        job.acked = 1;
        save();
        for (std::size_t i = 1; i < part.commands.size(); ++i) {
            try {
                run(part.commands[i]);
            } catch (const ContentRefused& e) {
                setAside(job, e.what());
                // recover may have retired the job, so the job reference must not be touched
                // again.
                return;
            }
            // The last answer is not saved by itself, since the journal is written just below. A
            // cut in between leaves acked one short, which recover allows for.
            if (++job.acked < part.commands.size())
                save();
        }
        ++job.part;
        job.phase = Phase::Pending;
        job.acked = 0;
        if (job.part < job.parts.size())
            save();
    }
    retireJob(journal_, index);
    save();
}

std::vector<std::string> FiscalPrinter::finishPending() {
    // The jobs waiting now, by number and label: the printed ones are those gone after.
    std::vector<std::pair<std::uint32_t, std::string>> before;
    // Gathered before recover, which may itself find a job complete and retire it.
    for (const auto& j : journal_.jobs)
        if (j.state == PendingJob::State::Waiting)
            before.emplace_back(j.number, j.label);
    recover();
    // i moves on only past a job that stays in the list without waiting. A retired job leaves its
    // place to the next one.
    for (std::size_t i = 0; i < journal_.jobs.size();) {
        if (journal_.jobs[i].state != PendingJob::State::Waiting) {
            ++i;
            continue;
        }
        const std::uint32_t n = journal_.jobs[i].number;
        runJob(i);
        // Looked up by number, as the job may be gone from index i. If it still waits, because
        // recover counted its refused receipt as printed and another part follows, the same index
        // runs again.
        const PendingJob* left = findJob(journal_, n);
        if (left && left->state != PendingJob::State::Waiting)
            ++i;
    }
    std::vector<std::string> printed;
    for (const auto& [number, label] : before)
        if (!findJob(journal_, number))
            printed.push_back(label);
    return printed;
}

FiscalPrinter::Outcome FiscalPrinter::print(const std::string& id,
                                            const std::vector<JobPart>& parts,
                                            const std::string& label,
                                            const std::vector<std::string>& keys) {
    auto known = [&]() -> PendingJob* {
        if (PendingJob* j = findJob(journal_, id))
            return j;
        for (const auto& k : keys)
            if (PendingJob* j = findJob(journal_, k))
                return j;
        return nullptr;
    };
    auto printed = [&] {
        return isDone(journal_, id) ||
               std::any_of(keys.begin(), keys.end(),
                           [&](const std::string& k) { return isDone(journal_, k); });
    };
    if (printed())
        return Outcome::AlreadyPrinted;
    // Must come before finishPending, which would otherwise try the waiting jobs with the refused
    // password and throw.
    adoptNewPassword(parts);
    PendingJob* job = known();
    if (!job) {
        addJob(journal_, id, label.empty() ? id : label, keys, parts);
        // In the journal before any byte goes out, so that a failure below leaves the job for the
        // next call.
        save();
    } else if (job->state == PendingJob::State::Dropped) {
        throw FiscalError(FiscalError::Kind::Input, "Печат № " + std::to_string(job->number) +
                                                        " (" + job->label +
                                                        ") е премахнат и не се печата.");
    } else if (job->state == PendingJob::State::Refused) {
        throw JobSetAside(job->number, setAsideText(*job));
    }
    finishPending();
    if (printed())
        return Outcome::Printed;
    // Looked up again, because finishPending changes the list and the earlier pointer may no
    // longer hold.
    job = known();
    if (job && job->state == PendingJob::State::Refused)
        throw JobSetAside(job->number, setAsideText(*job));
    return Outcome::Printed;
}

// Replaces the whole data of matching open commands, in jobs set aside too. refusedOpen is kept:
// run clears it once the device accepts an open.
void FiscalPrinter::adoptNewPassword(const std::vector<JobPart>& parts) {
    if (!hasPending() || journal_.refusedOpen.empty())
        return;
    for (const auto& p : parts)
        for (const auto& c : p.commands)
            if (c.code == kOpenFiscal && c.data != journal_.refusedOpen) {
                // The password was corrected since: the waiting jobs open with it too.
                for (auto& job : journal_.jobs)
                    for (auto& waiting : job.parts)
                        for (auto& w : waiting.commands)
                            if (w.code == kOpenFiscal && w.data == journal_.refusedOpen)
                                w.data = c.data;
                save();
                return;
            }
}

Answer FiscalPrinter::command(int code, std::string_view data) {
    finishPending();
    // Through run, so that a failure bit in the answer throws.
    return run({code, std::string(data)});
}

} // namespace rs::fiscal
