/*
 * Builds and checks the frames exchanged with the fiscal device and puts its status bits into
 * words. Outgoing data is escaped, laid out from LEN to the postamble and wrapped with its
 * checksum. On the way in checkedBody proves the outer form first, so that parseRequest and
 * parseAnswer can read fields by position. AnswerReader gathers an answer byte by byte until LEN
 * says it is whole, then has parseAnswer judge it; it alone keeps state between calls.
 */
#include "fiscal/protocol.h"

namespace rs::fiscal {

namespace {

constexpr char kEscape = 0x10;
constexpr std::size_t kRequestFixed = 4; // LEN SEQ CMD 05
constexpr std::size_t kAnswerFixed = 11; // LEN SEQ CMD 04 S0..S5 05
constexpr std::size_t kTail = 5;         // BCC x4, 03

std::uint8_t byteAt(std::string_view s, std::size_t i) {
    return static_cast<std::uint8_t>(s[i]);
}

// Wraps at 65536. The unsigned cast matters: bytes above 0x7F would lower the sum where char is
// signed.
std::uint16_t sumOf(std::string_view bytes) {
    std::uint16_t sum = 0;
    for (char c : bytes)
        sum = static_cast<std::uint16_t>(sum + static_cast<std::uint8_t>(c));
    return sum;
}

// Frame = 01, body (LEN .. 05), BCC, 03.
std::string wrap(std::string body) {
    std::string frame(1, kStart);
    frame += body;
    frame += checksumBytes(sumOf(body));
    frame += kEnd;
    return frame;
}

// The body of a frame whose outer form (01, LEN, length, 05, BCC, 03) is right; none otherwise.
std::optional<std::string_view> checkedBody(std::string_view frame, std::size_t minBody) {
    // The size test comes first, so that the LEN byte and the end of the body are there to be
    // read.
    if (frame.size() < 1 + minBody + kTail || frame[0] != kStart || frame.back() != kEnd)
        return std::nullopt;
    const std::size_t len = byteAt(frame, 1);
    // LEN is 0x20 plus the body's length, itself and the postamble counted: 0x26 means a body of 6
    // and a frame of 1 + 6 + 5 = 12 bytes.
    if (len < 0x20 + minBody || frame.size() != 1 + (len - 0x20) + kTail)
        return std::nullopt;
    // A view into the caller's frame, valid only as long as that is.
    std::string_view body = frame.substr(1, len - 0x20);
    if (body.back() != kPostamble || frame.substr(1 + body.size(), 4) != checksumBytes(sumOf(body)))
        return std::nullopt;
    return body;
}

bool validSeq(std::uint8_t seq) {
    return seq >= kFirstSeq && seq <= kLastSeq;
}

// failure marks the bits that make isFailure true; the others are only reported. The table's order
// is the order of the messages, and failureMessage takes the first failure set: with no paper and
// a syntax error, the paper text.
struct BitText {
    StatusBit at;
    bool failure;
    const char* text;
};

// Failures first, the ones that tell the user what to do before the general ones.
constexpr BitText kBits[] = {
    {bit::kNoPaper, true, "Няма хартия."},
    {bit::kFiscalMemoryFull, true, "Фискалната памет е пълна."},
    {bit::kFiscalMemoryError, true, "Грешка във фискалната памет."},
    {bit::kPrinterFault, true, "Повреда в печатащото устройство."},
    {bit::kSyntax, true, "Синтактична грешка в данните на командата."},
    {bit::kBadCommand, true, "Невалиден код на команда."},
    {bit::kOverflow, true, "Препълване на сума: нищо не е променено."},
    {bit::kNotAllowed, true, "Командата не е разрешена в текущото състояние на устройството."},
    {bit::kCoverOpen, false, "Капакът на принтера е отворен."},
    {bit::kClockNotSet, false, "Часовникът на устройството не е сверен."},
    {bit::kGeneralError, false, "Обща грешка на устройството."},
    {bit::kMemoryReset, false, "Паметта на устройството е била нулирана."},
    {bit::kLowBattery, false, "Слаба батерия: часовникът е бил нулиран."},
    {bit::kPaperLow, false, "Хартията е на привършване."},
    {bit::kFiscalOpen, false, "Има отворен фискален бон."},
    {bit::kServiceOpen, false, "Има отворен служебен бон."},
    {bit::kFiscalMemoryLow, false, "Остават по-малко от 50 записа във фискалната памет."},
};

} // namespace

std::uint8_t nextSeq(std::uint8_t seq) {
    // The last SEQ wraps to the first, and a value outside the range starts there too.
    if (seq < kFirstSeq || seq >= kLastSeq)
        return kFirstSeq;
    return static_cast<std::uint8_t>(seq + 1);
}

// One byte per hex digit, highest first, each 0x30 plus the digit: 0x01AF becomes 30 31 3A 3F, so
// A to F are not the ASCII letters.
std::string checksumBytes(std::uint16_t sum) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>(0x30 + ((sum >> (12 - 4 * i)) & 0xF));
    return out;
}

std::string escapeData(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (char c : data) {
        const auto b = static_cast<std::uint8_t>(c);
        // 0x01 goes out as 10 41 and 0x10 itself as 10 50, so data cannot hold a raw frame start
        // or end. TAB and LF pass unchanged.
        if (b < 0x20 && c != '\t' && c != '\n') {
            out += kEscape;
            out += static_cast<char>(b + 0x40);
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescapeData(std::string_view wire) {
    std::string out;
    out.reserve(wire.size());
    for (std::size_t i = 0; i < wire.size(); ++i) {
        // The pair 10 41 gives 0x01 back. An escape as the very last byte has no partner and is
        // kept as it is.
        if (wire[i] == kEscape && i + 1 < wire.size()) {
            out += static_cast<char>(byteAt(wire, ++i) - 0x40);
        } else {
            out += wire[i];
        }
    }
    return out;
}

std::string buildRequest(std::uint8_t seq, int code, std::string_view data) {
    if (!validSeq(seq))
        throw FiscalError(FiscalError::Kind::Input, "Невалиден пореден номер на команда.");
    if (code < cmd::kFirst || code > cmd::kLast)
        throw FiscalError(FiscalError::Kind::Input,
                          "Невалиден код на команда: " + std::to_string(code) + ".");
    std::string wire = escapeData(data);
    // Measured after escaping, as each escaped character takes two bytes on the wire.
    if (wire.size() > kMaxRequestData)
        throw FiscalError(FiscalError::Kind::Input, "Данните на команда " + std::to_string(code) +
                                                        " са по-дълги от допустимото.");
    std::string body;
    body += static_cast<char>(0x20 + kRequestFixed + wire.size());
    body += static_cast<char>(seq);
    body += static_cast<char>(code);
    body += wire;
    body += kPostamble;
    return wrap(std::move(body));
}

bool isLongCommand(int code) {
    return code == cmd::kDailyReport || code == cmd::kMemoryReport;
}

// b counts from the lowest bit: set(2, 3, true) puts 0x08 into bytes[2]. Both indexes must be in
// range; they are not checked here.
void Status::set(int byte, int b, bool on) {
    auto& v = bytes[static_cast<std::size_t>(byte)];
    const auto mask = static_cast<std::uint8_t>(1u << b);
    v = static_cast<std::uint8_t>(on ? (v | mask) : (v & ~mask));
}

bool isFailure(const Status& s) {
    for (const auto& b : kBits)
        if (b.failure && s.has(b.at))
            return true;
    return false;
}

std::vector<std::string> statusMessages(const Status& s) {
    std::vector<std::string> out;
    for (const auto& b : kBits)
        if (s.has(b.at))
            out.emplace_back(b.text);
    return out;
}

std::string failureMessage(const Status& s) {
    for (const auto& b : kBits)
        if (b.failure && s.has(b.at))
            return b.text;
    // Empty when no failure bit is set; run asks only after isFailure.
    return {};
}

std::string buildAnswer(const Answer& a) {
    std::string wire = escapeData(a.data);
    // LEN is a single byte, which leaves 255 - 32 - 11 = 212 bytes for the escaped data.
    if (0x20 + kAnswerFixed + wire.size() > 0xFF)
        throw FiscalError(FiscalError::Kind::Input, "Отговорът е по-дълъг от допустимото.");
    std::string body;
    body += static_cast<char>(0x20 + kAnswerFixed + wire.size());
    body += static_cast<char>(a.seq);
    body += static_cast<char>(a.code);
    body += wire;
    body += kStatusMark;
    // The top bit is set on each status byte, because parseAnswer refuses one without it.
    for (auto b : a.status.bytes)
        body += static_cast<char>(b | 0x80);
    body += kPostamble;
    return wrap(std::move(body));
}

std::optional<Request> parseRequest(std::string_view frame) {
    auto body = checkedBody(frame, kRequestFixed);
    if (!body || !validSeq(byteAt(*body, 1)))
        return std::nullopt;
    return Request{byteAt(*body, 1), byteAt(*body, 2),
                   unescapeData(body->substr(3, body->size() - kRequestFixed))};
}

std::optional<Answer> parseAnswer(std::string_view frame) {
    auto body = checkedBody(frame, kAnswerFixed);
    if (!body || !validSeq(byteAt(*body, 1)))
        return std::nullopt;
    // Six status bytes and the postamble end the body. In the shortest body, 11 bytes, statusAt is
    // 4, the mark is at 3 and the data is empty.
    const std::size_t statusAt = body->size() - 7;
    if ((*body)[statusAt - 1] != kStatusMark)
        return std::nullopt;
    Answer a;
    a.seq = byteAt(*body, 1);
    a.code = byteAt(*body, 2);
    a.data = unescapeData(body->substr(3, statusAt - 1 - 3));
    for (std::size_t i = 0; i < 6; ++i) {
        a.status.bytes[i] = byteAt(*body, statusAt + i);
        if (!(a.status.bytes[i] & 0x80))
            return std::nullopt;
    }
    return a;
}

AnswerReader::Event AnswerReader::feed(char byte) {
    // NAK and SYN count only between frames; other bytes there are dropped as noise until a start
    // byte comes.
    if (frame_.empty()) {
        if (byte == kNak)
            return Event::Nak;
        if (byte == kSyn)
            return Event::Syn;
        if (byte == kStart)
            frame_ += byte;
        return Event::None;
    }
    frame_ += byte;
    if (frame_.size() == 2) {
        const std::size_t len = static_cast<std::uint8_t>(byte);
        // Refused at once, since a LEN too small for an answer would give a wrong length to wait
        // for.
        if (len < 0x20 + kAnswerFixed) {
            reset();
            return Event::Damaged;
        }
        expected_ = 1 + (len - 0x20) + kTail;
        return Event::None;
    }
    // A frame that breaks off stays here as None; the reader keeps no time, so ending the wait is
    // the caller's part.
    if (frame_.size() < expected_)
        return Event::None;
    auto parsed = parseAnswer(frame_);
    // Before the result is judged, so that the next byte starts afresh after a damaged frame too.
    // The parsed answer holds its own copy of the data.
    reset();
    if (!parsed)
        return Event::Damaged;
    answer_ = std::move(*parsed);
    return Event::Answer;
}

void AnswerReader::reset() {
    frame_.clear();
    expected_ = 0;
}

} // namespace rs::fiscal
