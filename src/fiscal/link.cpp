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
    const auto commandLimit = isLongCommand(code) ? limits_.reportLimit : limits_.commandLimit;
    const auto commandEnd = transport_.now() + commandLimit;
    const bool jobFirst = jobEnd_ && jobEnd_->at < commandEnd;
    const auto end = jobFirst ? jobEnd_->at : commandEnd;
    AnswerReader reader;
    for (int tries = 0; tries < limits_.maxTries && transport_.now() < end; ++tries) {
        transport_.write(frame);
        reader.reset();
        std::size_t received = 0;
        auto deadline = std::min(transport_.now() + limits_.answerTimeout, end);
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
                if (event == AnswerReader::Event::Answer && reader.answer().seq == seq &&
                    reader.answer().code == code)
                    return reader.answer();
                if (event != AnswerReader::Event::Syn && ++received > kMaxAnswerBytes) {
                    resend = true; // noise, not an answer
                    break;
                }
                // A SYN keeps the wait alive, and so does a frame under way (at a slow speed an
                // answer takes longer to come than to begin); a byte outside a frame does not.
                if (event == AnswerReader::Event::Syn || reader.inFrame())
                    deadline =
                        std::min(std::max(deadline, transport_.now() + limits_.answerTimeout), end);
            }
        }
    }
    if (transport_.now() < end)
        noAnswer();
    const auto limit = jobFirst ? jobEnd_->limit : commandLimit;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    throw FiscalError(
        FiscalError::Kind::NoAnswer,
        jobFirst ? "Фискалното устройство не завърши печата за " + std::to_string(seconds) + " с."
                 : "Фискалното устройство не отговори на команда " + std::to_string(code) + " за " +
                       std::to_string(seconds) + " с.");
}

Link::JobBound::JobBound(Link& link, std::size_t commands) : link_(link) {
    const auto limit = link.limits_.jobLimit(commands);
    link.jobEnd_ = JobEnd{link.transport_.now() + limit, limit};
}

Link::JobBound::~JobBound() {
    link_.jobEnd_.reset();
}

} // namespace rs::fiscal
