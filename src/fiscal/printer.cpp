#include "fiscal/printer.h"

#include <charconv>

namespace rs::fiscal {

namespace {

constexpr int kOpenFiscal = 48, kPayment = 53, kCloseFiscal = 56, kCancelFiscal = 60;
constexpr int kOpenService = 38, kCloseService = 39, kStatus = 74, kTransaction = 76;

[[noreturn]] void badList(std::size_t line, const std::string& why) {
    throw FiscalError(FiscalError::Kind::Input,
                      "Ред " + std::to_string(line) + " на списъка с команди: " + why);
}

bool isOpenOrClose(int code) {
    return code == kOpenFiscal || code == kCloseFiscal || code == kCancelFiscal ||
           code == kOpenService || code == kCloseService;
}

std::vector<std::string_view> fields(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    for (;;) {
        const std::size_t j = s.find(',', i);
        out.push_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
        if (j == std::string_view::npos)
            return out;
        i = j + 1;
    }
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
        pos = nl == std::string_view::npos ? bytes.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty()) {
            // An editor's or a writer's last line end is harmless; a gap between commands is not.
            if (bytes.find_first_not_of("\r\n", pos) == std::string_view::npos)
                break;
            badList(lineNo, "празен ред между командите.");
        }
        if (line.substr(0, 5) != "CMD->")
            badList(lineNo, "не започва с CMD->.");
        line.remove_prefix(5);
        const std::size_t arrow = line.find("->");
        int code = 0;
        const std::string_view digits = line.substr(0, arrow);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
        if (arrow == std::string_view::npos || digits.empty() || ec != std::errc() ||
            end != digits.data() + digits.size() || code < 0x20 || code > 0xFF)
            badList(lineNo, "няма валиден код на команда.");
        const std::string_view data = line.substr(arrow + 2);
        for (char c : data)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                badList(lineNo, "данните съдържат управляващ знак.");
        out.push_back({code, std::string(data)});
    }
    return out;
}

JobPart jobPartOf(std::vector<Command> commands) {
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
        try {
            buildRequest(kFirstSeq, commands[i].code, commands[i].data);
        } catch (const FiscalError& e) {
            badList(i + 1, e.what());
        }
    }
    part.commands = std::move(commands);
    return part;
}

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
        v = v * 100 + (fraction.size() == 1 ? f * 10 : f);
    }
    return negative ? -v : v;
}

std::vector<std::string> describeState(const DeviceState& s) {
    std::vector<std::string> out;
    out.push_back(s.fiscalOpen    ? "Отворен бон: фискален"
                  : s.serviceOpen ? "Отворен бон: служебен"
                                  : "Отворен бон: няма");
    out.push_back(s.status.bit(2, 0)   ? "Хартия: няма"
                  : s.status.bit(2, 1) ? "Хартия: на привършване"
                                       : "Хартия: има");
    out.push_back(s.status.bit(4, 5)   ? "Фискална памет: грешка"
                  : s.status.bit(4, 4) ? "Фискална памет: пълна"
                  : s.status.bit(4, 3) ? "Фискална памет: остават по-малко от 50 записа"
                                       : "Фискална памет: изправна");
    Status rest = s.status;
    for (auto [byte, bit] : {std::pair{2, 0}, {2, 1}, {2, 3}, {2, 5}, {4, 3}, {4, 4}, {4, 5}})
        rest.set(byte, bit, false);
    for (auto& m : statusMessages(rest))
        out.push_back(m);
    return out;
}

void recordJob(const std::string& journalPath, const std::string& id,
               const std::vector<JobPart>& parts) {
    Journal j = loadJournal(journalPath);
    if (j.job || isDone(j, id))
        return;
    j.job = PendingJob{id, parts, 0, Phase::Pending};
    saveJournal(journalPath, j);
}

FiscalPrinter::FiscalPrinter(Transport& transport, std::string journalPath, LinkLimits limits)
    : transport_(transport), path_(std::move(journalPath)), journal_(loadJournal(path_)),
      link_(
          transport, journal_.seq,
          [this](std::uint8_t upTo) {
              journal_.seq = upTo;
              save();
          },
          limits) {}

void FiscalPrinter::save() {
    saveJournal(path_, journal_);
}

Answer FiscalPrinter::run(const Command& c) {
    if (c.code == kOpenFiscal && !journal_.refusedOpen.empty() && c.data == journal_.refusedOpen)
        throw FiscalError(FiscalError::Kind::Refused,
                          "Фискалното устройство вече отказа паролата на оператора; бонът не се "
                          "отваря повторно с нея, защото три грешни пароли заключват "
                          "устройството. Проверете паролата (FiscalPassword).");
    Answer a = link_.execute(c.code, c.data);
    const Status& s = a.status;
    if (isFailure(s)) {
        // A refused open with paper and nothing open can only be the operator or password.
        if (c.code == kOpenFiscal && (s.bit(0, 0) || s.bit(1, 1)) && !s.bit(2, 0) && !s.bit(2, 3) &&
            !s.bit(2, 5)) {
            journal_.refusedOpen = c.data;
            save();
            throw FiscalError(FiscalError::Kind::Refused,
                              "Фискалното устройство отказа паролата на оператора. Проверете "
                              "паролата (FiscalPassword); отварянето няма да се опита отново с "
                              "нея.");
        }
        throw FiscalError(FiscalError::Kind::Device, "Фискалното устройство не изпълни команда " +
                                                         std::to_string(c.code) + ": " +
                                                         failureMessage(s));
    }
    if (c.code == kPayment && !a.data.empty() && (a.data[0] == 'F' || a.data[0] == 'D'))
        throw FiscalError(FiscalError::Kind::Device,
                          "Фискалното устройство не прие плащането: платената сума не покрива "
                          "бона.");
    if (c.code == kOpenFiscal && !journal_.refusedOpen.empty()) {
        journal_.refusedOpen.clear();
        save();
    }
    return a;
}

DeviceState FiscalPrinter::readState() {
    DeviceState st;
    st.status = link_.execute(kStatus, "X").status;
    const Answer t = link_.execute(kTransaction, "T");
    if (t.status.bit(0, 1) || t.status.bit(0, 0))
        unreadable(kTransaction);
    const auto f = fields(t.data);
    if (f.size() < 3 || f.size() > 4)
        unreadable(kTransaction);
    auto items = parseAmount(f[1]);
    auto amount = parseAmount(f[2]);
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
    st.fiscalOpen = st.status.bit(2, 3);
    st.serviceOpen = st.status.bit(2, 5);
    return st;
}

std::optional<std::string> FiscalPrinter::finishPending() {
    const DeviceState st = readState();
    auto& job = journal_.job;
    const bool started = job && job->part < job->parts.size() && job->phase != Phase::Pending;
    const auto kind = started ? job->parts[job->part].kind : JobPart::Kind::Fiscal;
    const bool ownOpen = started && ((st.fiscalOpen && kind == JobPart::Kind::Fiscal) ||
                                     (st.serviceOpen && kind == JobPart::Kind::Service));
    // The journal learns the outcome before the device is told, so that a cut here is
    // resolved the same way next time.
    if (started) {
        const bool completed =
            ownOpen ? (kind == JobPart::Kind::Fiscal && st.paid()) : job->phase == Phase::Opened;
        if (completed)
            ++job->part;
        job->phase = Phase::Pending;
        save();
    }
    if (st.fiscalOpen)
        run({st.paid() ? kCloseFiscal : kCancelFiscal, ""});
    else if (st.serviceOpen)
        run({kCloseService, ""});
    if (!job)
        return std::nullopt;
    const std::string id = job->id;
    runJob();
    return id;
}

void FiscalPrinter::runJob() {
    auto& job = *journal_.job;
    std::size_t commands = 0;
    for (std::size_t i = job.part; i < job.parts.size(); ++i)
        commands += job.parts[i].commands.size();
    const Link::JobBound bound(link_, commands);
    while (job.part < job.parts.size()) {
        const JobPart& part = job.parts[job.part];
        job.phase = Phase::Opening;
        save();
        run(part.commands.front());
        job.phase = Phase::Opened;
        save();
        for (std::size_t i = 1; i < part.commands.size(); ++i)
            run(part.commands[i]);
        ++job.part;
        job.phase = Phase::Pending;
        if (job.part < job.parts.size())
            save();
    }
    markDone(journal_, job.id);
    journal_.job.reset();
    save();
}

FiscalPrinter::Outcome FiscalPrinter::print(const std::string& id,
                                            const std::vector<JobPart>& parts) {
    if (isDone(journal_, id))
        return Outcome::AlreadyPrinted;
    adoptNewPassword(parts);
    if (finishPending() == id)
        return Outcome::Printed;
    journal_.job = PendingJob{id, parts, 0, Phase::Pending};
    save();
    runJob();
    return Outcome::Printed;
}

void FiscalPrinter::adoptNewPassword(const std::vector<JobPart>& parts) {
    if (!journal_.job || journal_.refusedOpen.empty())
        return;
    for (const auto& p : parts)
        for (const auto& c : p.commands)
            if (c.code == kOpenFiscal && c.data != journal_.refusedOpen) {
                // The password was corrected since: the waiting job opens with it too.
                for (auto& waiting : journal_.job->parts)
                    for (auto& w : waiting.commands)
                        if (w.code == kOpenFiscal && w.data == journal_.refusedOpen)
                            w.data = c.data;
                save();
                return;
            }
}

Answer FiscalPrinter::command(int code, std::string_view data) {
    finishPending();
    return run({code, std::string(data)});
}

} // namespace rs::fiscal
