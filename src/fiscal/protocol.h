#pragma once

// The frames, checksums, sequence numbers and status bytes of the fiscal printer's serial
// protocol. Data travels as Windows-1251 bytes; nothing here knows a port.

#include "base/error.h"
#include "fiscal/commands.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rs::fiscal {

inline constexpr char kStart = 0x01, kPostamble = 0x05, kStatusMark = 0x04, kEnd = 0x03;
inline constexpr char kNak = 0x15, kSyn = 0x16;
inline constexpr std::uint8_t kFirstSeq = 0x20, kLastSeq = 0x7F;
// Data bytes a request may carry on the wire (after escaping).
inline constexpr std::size_t kMaxRequestData = 213;

// A fault of the device, the port or the exchange; what() is the Bulgarian text the user sees.
class FiscalError : public Error {
public:
    enum class Kind { NoAnswer, Port, Device, Refused, Input };
    FiscalError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The SEQ after seq: 20h..7Fh in turn, 20h after 7Fh; 20h for a value outside the range.
std::uint8_t nextSeq(std::uint8_t seq);

// The four BCC bytes of a 16-bit sum: its nibbles, most significant first, each + 30h.
std::string checksumBytes(std::uint16_t sum);

// The data with every byte below 20h except TAB and LF sent as 10h, byte + 40h.
std::string escapeData(std::string_view data);
// The reverse of escapeData; a 10h as the last byte stays as it is.
std::string unescapeData(std::string_view wire);

// A request frame: 01 LEN SEQ CMD DATA 05 BCC 03, the data escaped. Throws FiscalError
// (Input) for a SEQ outside 20h..7Fh, a code outside 20h..FFh or escaped data longer than
// kMaxRequestData.
std::string buildRequest(std::uint8_t seq, int code, std::string_view data);

// A report: the device answers it after printing, for minutes, with SYNs meanwhile.
bool isLongCommand(int code);

// Six status bytes; bit 7 of each is set on the wire.
struct Status {
    std::array<std::uint8_t, 6> bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    bool bit(int byte, int bit) const { return (bytes[static_cast<std::size_t>(byte)] >> bit) & 1; }
    bool has(StatusBit b) const { return bit(b.byte, b.bit); }
    void set(int byte, int bit, bool on = true);
    void set(StatusBit b, bool on = true) { set(b.byte, b.bit, on); }
};

// Bits that make a command fail, and warnings that let it pass.
bool isFailure(const Status& s);
// One Bulgarian text for each bit of the status that the protocol sheet names, failures
// first, in byte and bit order; empty when no such bit is set.
std::vector<std::string> statusMessages(const Status& s);
// The first failure's text; empty when the status is no failure.
std::string failureMessage(const Status& s);

// An answer of the device: 01 LEN SEQ CMD DATA 04 S0..S5 05 BCC 03.
struct Answer {
    std::uint8_t seq = 0;
    int code = 0;
    std::string data; // unescaped
    Status status;
};

// The bytes of an answer frame (what the device sends), data escaped. Throws FiscalError
// (Input) when the escaped data does not fit the one-byte LEN.
std::string buildAnswer(const Answer& a);

// Takes the bytes that come from the device one at a time and says what they make.
class AnswerReader {
public:
    enum class Event { None, Nak, Syn, Answer, Damaged };
    // Event::Answer when the byte completes a well-formed frame (then answer() holds it),
    // Damaged when it completes a frame with a wrong checksum or form, Nak/Syn for those
    // bytes outside a frame, None otherwise. Bytes outside a frame are skipped.
    Event feed(char byte);
    const Answer& answer() const { return answer_; }
    // True between the start byte of a frame and its end.
    bool inFrame() const { return !frame_.empty(); }
    // Forgets a frame begun.
    void reset();

private:
    std::string frame_;
    std::size_t expected_ = 0;
    Answer answer_;
};

// The frame's request parsed back (the device side): SEQ, code and unescaped data, or none
// when the bytes are not one well-formed request (wrong checksum, LEN or end byte).
struct Request {
    std::uint8_t seq = 0;
    int code = 0;
    std::string data;
};
std::optional<Request> parseRequest(std::string_view frame);
// The answer frame parsed; none when it is not one well-formed answer.
std::optional<Answer> parseAnswer(std::string_view frame);

} // namespace rs::fiscal
