#include "fiscal/link.h"

#include <algorithm>

namespace rs::fiscal {

namespace {

// SEQs kept ahead in one journal write: fewer writes, and never the whole range of 96.
constexpr int kSeqBlock = 16;
// More than the longest frame: a try that brings more is noise and is sent again.
constexpr std::size_t kMaxAnswerBytes = 300;

[[noreturn]] void noAnswer() {
    throw FiscalError(FiscalError::Kind::NoAnswer, "Фискалното устройство не отговаря.");
}

} // namespace

Link::Link(Transport& transport, std::uint8_t lastSeq, std::function<void(std::uint8_t)> reserve,
           LinkLimits limits)
    : transport_(transport), last_(lastSeq), reserve_(std::move(reserve)), limits_(limits) {}

std::uint8_t Link::takeSeq() {
    const std::uint8_t seq = nextSeq(last_);
    if (reservedLeft_ == 0) {
        std::uint8_t upTo = seq;
        for (int i = 1; i < kSeqBlock; ++i)
            upTo = nextSeq(upTo);
        if (reserve_)
            reserve_(upTo);
        reservedLeft_ = kSeqBlock;
    }
    --reservedLeft_;
    last_ = seq;
    return seq;
}

Answer Link::execute(int code, std::string_view data) {
    const std::uint8_t seq = nextSeq(last_);
    const std::string frame = buildRequest(seq, code, data); // throws before a SEQ is spent
    takeSeq();
    using std::chrono::milliseconds;
    const auto started = transport_.now();
    AnswerReader reader;
    for (int tries = 0; tries < limits_.maxTries; ++tries) {
        transport_.write(frame);
        reader.reset();
        std::size_t received = 0;
        auto deadline = transport_.now() + limits_.answerTimeout;
        bool resend = false;
        while (!resend) {
            const auto now = transport_.now();
            if (now >= deadline)
                break;
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - now);
            const std::string bytes = transport_.read(256, std::max(left, milliseconds(1)));
            for (char b : bytes) {
                const auto event = reader.feed(b);
                if (event == AnswerReader::Event::Nak || event == AnswerReader::Event::Damaged) {
                    resend = true;
                    break;
                }
                if (event == AnswerReader::Event::Syn) {
                    if (transport_.now() - started > limits_.synLimit)
                        noAnswer();
                    deadline = transport_.now() + limits_.answerTimeout;
                } else if (++received > kMaxAnswerBytes) {
                    resend = true; // noise, not an answer
                    break;
                } else {
                    // At a slow speed an answer takes longer to come than to begin.
                    deadline = std::max(deadline, transport_.now() + limits_.answerTimeout);
                }
                if (event == AnswerReader::Event::Answer && reader.answer().seq == seq &&
                    reader.answer().code == code)
                    return reader.answer();
            }
        }
    }
    noAnswer();
}

} // namespace rs::fiscal
