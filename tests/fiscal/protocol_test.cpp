/*
 * Checks a serial link to a fiscal printer from the bytes up: how a request is framed, how an
 * answer is read back, what the status bits mean, and when a command is sent again or given up.
 * The frame tests compare with bytes worked out by hand, so an error shared by builder and parser
 * still shows. The link tests run over two fake transports whose clock moves only inside read(),
 * which lets limits of many seconds pass at once. Answers must carry the SEQ the link is about to
 * use: a link started at 20h sends its first command with 21h.
 */
#include "fiscal/link.h"
#include "fiscal/protocol.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace rs::fiscal;

namespace {

// Takes ints because a value such as 0xC1 in a list of char is a narrowing error where char is
// signed. The bytes are appended one by one, so a zero byte does not end the string.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

// Traced by hand: the data is 7 bytes, so LEN is 20h + 4 + 7 = 2Bh. The bytes from LEN to 05h add
// up to 1B2h, whose nibbles 0, 1, B, 2 become 30h 31h 3Bh 32h.
TEST(FiscalFrame, WorkedExampleOfTheProtocolSheet) {
    EXPECT_EQ(buildRequest(0x23, 53, "\t+12.50"),
              bytes({0x01, 0x2B, 0x23, 0x35, 0x09, 0x2B, 0x31, 0x32, 0x2E, 0x35, 0x30, 0x05, 0x30,
                     0x31, 0x3B, 0x32, 0x03}));
}

TEST(FiscalFrame, HandMadeRequests) {
    struct Case {
        std::uint8_t seq;
        int code;
        std::string data;
        std::string frame;
    };
    // LEN = 20h + 4 + n; BCC = nibbles of the sum of LEN..05, each + 30h.
    const Case cases[] = {
        // 56, no data: 24h + 20h + 38h + 05h = 81h
        {0x20, 56, "", bytes({0x01, 0x24, 0x20, 0x38, 0x05, 0x30, 0x30, 0x38, 0x31, 0x03})},
        // 74 "X", SEQ 7Fh: 25h + 7Fh + 4Ah + 58h + 05h = 14Bh
        {0x7F, 74, "X", bytes({0x01, 0x25, 0x7F, 0x4A, 0x58, 0x05, 0x30, 0x31, 0x34, 0x3B, 0x03})},
        // a byte below 20h is escaped and counted twice in LEN: 27h + 21h + 2Ah + 41h + 10h + 42h +
        // 05h
        {0x21, 42, bytes({'A', 0x02}),
         bytes({0x01, 0x27, 0x21, 0x2A, 0x41, 0x10, 0x42, 0x05, 0x30, 0x31, 0x30, 0x3A, 0x03})},
        // TAB and LF pass as they are; a Windows-1251 letter too: 27h+22h+31h+09h+0Ah+C1h+05h
        {0x22, 49, bytes({0x09, 0x0A, 0xC1}),
         bytes({0x01, 0x27, 0x22, 0x31, 0x09, 0x0A, 0xC1, 0x05, 0x30, 0x31, 0x35, 0x33, 0x03})},
    };
    // The frames are compared whole; the command code is printed on a mismatch because it differs
    // in each case and so names the one that failed.
    for (const auto& c : cases)
        EXPECT_EQ(buildRequest(c.seq, c.code, c.data), c.frame) << c.code;
}

// Each nibble gets 30h added, high nibble first, so A to F become 3Ah to 3Fh and not the letters
// of ordinary hexadecimal. 1AE3h therefore gives 31h 3Ah 3Eh 33h.
TEST(FiscalFrame, ChecksumNibbles) {
    EXPECT_EQ(checksumBytes(0x1AE3), bytes({0x31, 0x3A, 0x3E, 0x33}));
    EXPECT_EQ(checksumBytes(0x0000), "0000");
    EXPECT_EQ(checksumBytes(0xFFFF), bytes({0x3F, 0x3F, 0x3F, 0x3F}));
}

TEST(FiscalFrame, EscapingRoundTripsEveryByte) {
    std::string all;
    // The counter is an int: an unsigned char would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // On the wire the only bytes below 20h are TAB, LF and the escape byte 10h, so data cannot
    // imitate a frame mark such as 01h, 03h or 05h. The check casts to unsigned char because 80h
    // and up would be negative in a signed char and fail the comparison.
    const std::string wire = escapeData(all);
    for (char c : wire)
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == 0x10);
    EXPECT_EQ(unescapeData(wire), all);
}

TEST(FiscalFrame, RequestsThatCannotBeFramedAreRefused) {
    // SEQ has to lie in 20h to 7Fh, so the values just outside on both sides are tried, and a
    // command code below 20h is refused as well.
    EXPECT_THROW(buildRequest(0x1F, 74, ""), FiscalError);
    EXPECT_THROW(buildRequest(0x80, 74, ""), FiscalError);
    EXPECT_THROW(buildRequest(0x20, 0x1F, ""), FiscalError);
    // 213 data bytes are the most that fit: LEN is then 20h + 4 + 213 = F9h. The limit applies to
    // the escaped length, so 107 bytes of 01h, which need 214 on the wire, are one too many.
    EXPECT_NO_THROW(buildRequest(0x20, 42, std::string(213, 'a')));
    EXPECT_THROW(buildRequest(0x20, 42, std::string(214, 'a')), FiscalError);
    // escaped bytes count twice
    EXPECT_THROW(buildRequest(0x20, 42, std::string(107, '\x01')), FiscalError);
}

TEST(FiscalFrame, RequestsParseBack) {
    auto r = parseRequest(buildRequest(0x23, 53, "\t+12.50"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seq, 0x23);
    EXPECT_EQ(r->code, 53);
    EXPECT_EQ(r->data, "\t+12.50");
    std::string damaged = buildRequest(0x23, 53, "\t+12.50");
    // Index 5 is the '+' after 01h, LEN, SEQ, the command and the TAB. The length still matches,
    // so it is the checksum that gives the change away.
    damaged[5] = 'x';
    EXPECT_FALSE(parseRequest(damaged));
}

// Builds an answer with no status bit set, which the link takes as success; a test that needs a
// bit sets it afterwards.
Answer answer(std::uint8_t seq, int code, std::string data = {}) {
    Answer a;
    a.seq = seq;
    a.code = code;
    a.data = std::move(data);
    return a;
}

TEST(FiscalAnswer, BuiltAndReadBack) {
    Answer a = answer(0x30, 48, "12,7");
    a.status.set(2, 3);
    const std::string frame = buildAnswer(a);
    // The fixed part of an answer counts 11 in LEN against 4 in a request, as the status travels
    // with it. With the four bytes of "12,7" LEN is 20h + 11 + 4 = 2Fh.
    EXPECT_EQ(static_cast<unsigned char>(frame[1]), 0x20 + 11 + 4);
    AnswerReader reader;
    std::vector<AnswerReader::Event> events;
    for (char c : frame)
        events.push_back(reader.feed(c));
    // The reader takes one byte at a time, and only the byte that closes the frame yields Answer.
    // The contents are read from reader.answer() after that event.
    EXPECT_EQ(events.back(), AnswerReader::Event::Answer);
    EXPECT_EQ(reader.answer().seq, 0x30);
    EXPECT_EQ(reader.answer().code, 48);
    EXPECT_EQ(reader.answer().data, "12,7");
    EXPECT_TRUE(reader.answer().status.bit(2, 3));
    EXPECT_FALSE(reader.answer().status.bit(2, 5));
}

TEST(FiscalAnswer, ReaderTellsNakSynDamageAndSkipsNoise) {
    AnswerReader reader;
    // NAK and SYN are single bytes outside a frame and are reported at once, while a stray byte
    // there gives None and leaves the reader ready for the next start.
    EXPECT_EQ(reader.feed(kNak), AnswerReader::Event::Nak);
    EXPECT_EQ(reader.feed(kSyn), AnswerReader::Event::Syn);
    EXPECT_EQ(reader.feed('z'), AnswerReader::Event::None);
    std::string frame = buildAnswer(answer(0x40, 74));
    // The frame ends in four checksum bytes and 03h, so size - 3 is the third checksum byte. The
    // damage is reported on the last byte fed, which is why only the last event is kept.
    frame[frame.size() - 3] ^= 1; // checksum
    AnswerReader::Event last{};
    for (char c : frame)
        last = reader.feed(c);
    EXPECT_EQ(last, AnswerReader::Event::Damaged);
    // a LEN too small for an answer
    EXPECT_EQ(reader.feed(kStart), AnswerReader::Event::None);
    // An answer's LEN is at least 20h + 11 = 2Bh. A smaller one is reported on the LEN byte
    // itself, so the reader does not wait for a frame that cannot be complete.
    EXPECT_EQ(reader.feed(0x21), AnswerReader::Event::Damaged);
    // status bytes without bit 7
    std::string noBit7 = buildAnswer(answer(0x40, 74));
    // Counted from the end: 03h, four checksum bytes and 05h take the last six places, so size - 7
    // is the last status byte.
    noBit7[noBit7.size() - 7] = 0x00;
    EXPECT_FALSE(parseAnswer(noBit7));
}

// Having a message and being a failure are separate things. Paper running low (2.1) or an open
// receipt (2.3) is reported but does not fail the command, while no paper (2.0) does.
TEST(FiscalStatus, EveryBitOfTheSheetHasItsMessage) {
    struct Case {
        int byte, bit;
        bool failure;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, true, "Синтактична грешка в данните на командата."},
        {0, 1, true, "Невалиден код на команда."},
        {0, 2, false, "Часовникът на устройството не е сверен."},
        {0, 4, true, "Повреда в печатащото устройство."},
        {0, 5, false, "Обща грешка на устройството."},
        {0, 6, false, "Капакът на принтера е отворен."},
        {1, 0, true, "Препълване на сума: нищо не е променено."},
        {1, 1, true, "Командата не е разрешена в текущото състояние на устройството."},
        {1, 2, false, "Паметта на устройството е била нулирана."},
        {1, 3, false, "Слаба батерия: часовникът е бил нулиран."},
        {2, 0, true, "Няма хартия."},
        {2, 1, false, "Хартията е на привършване."},
        {2, 3, false, "Има отворен фискален бон."},
        {2, 5, false, "Има отворен служебен бон."},
        {4, 3, false, "Остават по-малко от 50 записа във фискалната памет."},
        {4, 4, true, "Фискалната памет е пълна."},
        {4, 5, true, "Грешка във фискалната памет."},
    };
    for (const auto& c : cases) {
        Status s;
        s.set(c.byte, c.bit);
        // A bit set alone has to give exactly one message, so a bit wired to two texts or to a
        // neighbour's text fails here.
        EXPECT_EQ(statusMessages(s), std::vector<std::string>{c.text}) << c.byte << "." << c.bit;
        EXPECT_EQ(isFailure(s), c.failure) << c.byte << "." << c.bit;
        // For a bit that is only a notice the failure message is empty, even though statusMessages
        // still lists its text.
        EXPECT_EQ(failureMessage(s), c.failure ? c.text : "") << c.byte << "." << c.bit;
    }
    EXPECT_TRUE(statusMessages(Status{}).empty());
}

// Bits 1.1 and 2.0 are both failures, and 1.1 comes first in byte order, yet no paper is the one
// named, because it tells the user what to do. All three bits still appear in the full list.
TEST(FiscalStatus, NoPaperIsNamedBeforeTheGeneralFaults) {
    Status s;
    s.set(1, 1);
    s.set(2, 0);
    s.set(0, 5);
    EXPECT_EQ(failureMessage(s), "Няма хартия.");
    EXPECT_EQ(statusMessages(s).size(), 3u);
}

TEST(FiscalSeq, RunsThroughTheRangeAndWraps) {
    EXPECT_EQ(nextSeq(0x20), 0x21);
    EXPECT_EQ(nextSeq(0x7E), 0x7F);
    EXPECT_EQ(nextSeq(0x7F), 0x20);
    // Values outside the range, such as 0 or FFh, lead back to 20h, so any starting byte gives a
    // usable SEQ. The range 20h to 7Fh has 96 values, hence the 96 steps to come round.
    EXPECT_EQ(nextSeq(0), 0x20);
    EXPECT_EQ(nextSeq(0xFF), 0x20);
    std::uint8_t s = 0x20;
    for (int i = 0; i < 96; ++i)
        s = nextSeq(s);
    EXPECT_EQ(s, 0x20);
}

// A device scripted answer by answer: each write takes the next reply (bytes), or silence.
class ScriptedTransport : public Transport {
public:
    // An empty string in the queue means silence for one write. Once the queue is empty, further
    // writes are met with silence too, apart from the noise.
    std::deque<std::string> replies;
    std::vector<std::string> written;
    std::chrono::steady_clock::time_point clock{};
    std::chrono::milliseconds perByte{0}; // a slow line
    std::string noise;                    // sent after every write, with the reply

    // Adds to the inbox without clearing it, so bytes left unread from an earlier reply are still
    // read first, as on a real line.
    void write(std::string_view b) override {
        written.emplace_back(b);
        if (!replies.empty()) {
            inbox += replies.front();
            replies.pop_front();
        }
        inbox += noise;
    }
    // Hands out one byte at most, whatever size is asked. With nothing to read the whole timeout
    // passes on the clock; a SYN costs 60 ms, so 50 of them make 3 s, and another byte costs
    // perByte.
    std::string read(std::size_t, std::chrono::milliseconds timeout) override {
        if (inbox.empty()) {
            clock += timeout;
            return {};
        }
        std::string out(1, inbox[0]);
        inbox.erase(0, 1);
        clock += out[0] == kSyn ? std::chrono::milliseconds(60) : perByte;
        return out;
    }
    std::chrono::steady_clock::time_point now() const override { return clock; }

private:
    std::string inbox;
};

TEST(FiscalLink, RetriesTheSameFrameUntilItsAnswerComes) {
    // Each case: the replies to the first sends, then the right answer.
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::size_t sends;
    };
    // Both foreign answers are well formed and only their SEQ or command is wrong. The link has to
    // pass over them and wait, and the silence that follows leads to the second send.
    const std::string other = buildAnswer(answer(0x55, 74));    // a stale answer of another SEQ
    const std::string wrongCmd = buildAnswer(answer(0x21, 76)); // our SEQ, another command
    std::string damaged = buildAnswer(answer(0x21, 74));
    damaged[damaged.size() - 2] ^= 1;
    const Case cases[] = {
        {"nak", {std::string(1, kNak)}, 2},
        {"lost", {""}, 2},
        {"damaged", {damaged}, 2},
        {"foreign seq then silence", {other}, 2},
        {"foreign cmd then silence", {wrongCmd}, 2},
        {"three faults", {std::string(1, kNak), "", damaged}, 4},
        {"long syns", {std::string(200, kSyn) + buildAnswer(answer(0x21, 74))}, 1},
    };
    for (const auto& c : cases) {
        ScriptedTransport t;
        for (const auto& r : c.before)
            t.replies.push_back(r);
        // The good answer carries "ok" to set it apart. In the SYN case the answer behind the SYNs
        // has no data and is accepted on the first send, so "ok" is not reached and the data is
        // empty.
        t.replies.push_back(buildAnswer(answer(0x21, 74, "ok")));
        Link link(t, 0x20, nullptr);
        const Answer a = link.execute(74, "X");
        EXPECT_EQ(a.data, c.name == std::string("long syns") ? "" : "ok") << c.name;
        // Sends count the first one too: three faults and then the answer make four. Each send has
        // to repeat the same bytes, SEQ included, since a new SEQ would make it a new command.
        ASSERT_EQ(t.written.size(), c.sends) << c.name;
        for (const auto& w : t.written)
            EXPECT_EQ(w, buildRequest(0x21, 74, "X")) << c.name;
    }
}

TEST(FiscalLink, SilentDeviceGivesUpWithinThirtySeconds) {
    ScriptedTransport t;
    Link link(t, 0x20, nullptr);
    try {
        link.execute(74, "X");
        FAIL() << "no error";
    } catch (const FiscalError& e) {
        EXPECT_EQ(e.kind(), FiscalError::Kind::NoAnswer);
        EXPECT_STREQ(e.what(), "Фискалното устройство не отговаря.");
    }
    // Every try waits out its full timeout on the simulated clock, so the sum of all tries is what
    // has to stay within 30 s.
    EXPECT_EQ(t.written.size(), static_cast<std::size_t>(LinkLimits{}.maxTries));
    EXPECT_LE(t.clock - std::chrono::steady_clock::time_point{}, std::chrono::seconds(30));
}

TEST(FiscalLink, ASlowAnswerIsWaitedForAndNoiseIsNot) {
    ScriptedTransport slow;
    slow.perByte = std::chrono::milliseconds(200); // 17 bytes: 3.4 s, far past 500 ms
    slow.replies.push_back(buildAnswer(answer(0x21, 74)));
    Link link(slow, 0x20, nullptr);
    EXPECT_NO_THROW(link.execute(74, "X"));
    EXPECT_EQ(slow.written.size(), 1u);

    ScriptedTransport noisy;
    // Noise costs no simulated time here, as perByte is 0. After the 1000 bytes each try still
    // ends in silence, and the command fails after the usual number of tries.
    noisy.noise = std::string(1000, 'z');
    Link noisyLink(noisy, 0x20, nullptr);
    EXPECT_THROW(noisyLink.execute(74, "X"), FiscalError);
    EXPECT_EQ(noisy.written.size(), static_cast<std::size_t>(LinkLimits{}.maxTries));
}

TEST(FiscalLink, EndlessSynsEndAsNoAnswer) {
    ScriptedTransport t;
    LinkLimits limits;
    // Command 69 is held to the report limit. At 60 ms each, 50 SYNs reach 3 s, so the link has to
    // stop with half of them unread.
    limits.reportLimit = std::chrono::seconds(3);
    t.replies.push_back(std::string(100, kSyn)); // 6 s of SYNs
    Link link(t, 0x20, nullptr, limits);
    EXPECT_THROW(link.execute(69, "0"), FiscalError);
}

// A device that sends the bytes of a pattern in turn, one every so often, whatever it is sent.
class DrippingTransport : public Transport {
public:
    // next_ is computed from clock, which works because clock is declared before it and members
    // are initialised in the order of declaration.
    DrippingTransport(std::string pattern, std::chrono::milliseconds every)
        : pattern_(std::move(pattern)), every_(every), next_(clock + every) {}
    int writes = 0;
    std::chrono::steady_clock::time_point clock{};

    void write(std::string_view) override { ++writes; }
    // When the next byte is further off than the timeout, only the timeout passes and next_ stays.
    // With a byte every 450 ms and timeouts of 200 ms, two reads come back empty and the third
    // gets the byte after 50 ms.
    std::string read(std::size_t, std::chrono::milliseconds timeout) override {
        if (next_ - clock > timeout) {
            clock += timeout;
            return {};
        }
        clock = next_;
        next_ += every_;
        return std::string(1, pattern_[at_++ % pattern_.size()]);
    }
    std::chrono::steady_clock::time_point now() const override { return clock; }

private:
    std::string pattern_;
    std::chrono::milliseconds every_;
    std::chrono::steady_clock::time_point next_;
    std::size_t at_ = 0;
};

TEST(FiscalLink, NoDeviceKeepsACommandPastItsLimit) {
    using namespace std::chrono_literals;
    const LinkLimits limits;
    // A LEN of FFh promises a long frame that does not close. Each byte comes within the answer
    // timeout and looks like progress, so only the limit on the whole command can end it.
    const std::string frameNeverEnding = bytes({0x01, 0xFF}) + std::string(300, 'a');
    struct Case {
        const char* name;
        std::string pattern;
        std::chrono::milliseconds every;
        int code;
        std::chrono::milliseconds atLeast, atMost;
    };
    const Case cases[] = {
        // Noise outside a frame is no sign of life: the silent device's ten tries.
        {"noise byte every 0.45 s", "~", 450ms, 74, 4s, 6s},
        {"SYNs alone", std::string(1, kSyn), 60ms, 74, limits.commandLimit, limits.commandLimit},
        {"stale answers", buildAnswer(answer(0x55, 74)), 25ms, 76, limits.commandLimit,
         limits.commandLimit},
        {"a frame dribbling", frameNeverEnding, 400ms, 74, limits.commandLimit,
         limits.commandLimit},
        {"a report behind SYNs", std::string(1, kSyn), 60ms, 69, limits.reportLimit,
         limits.reportLimit},
    };
    for (const auto& c : cases) {
        DrippingTransport t(c.pattern, c.every);
        Link link(t, 0x20, nullptr);
        try {
            link.execute(c.code, "X");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const FiscalError& e) {
            EXPECT_EQ(e.kind(), FiscalError::Kind::NoAnswer) << c.name;
            // A case that may last less than the command limit ends because the tries ran out, and
            // gets the plain message. The others end at a time limit, and the message names the
            // command and the seconds.
            if (c.atMost < limits.commandLimit)
                EXPECT_STREQ(e.what(), "Фискалното устройство не отговаря.") << c.name;
            else
                EXPECT_EQ(e.what(), "Фискалното устройство не отговори на команда " +
                                        std::to_string(c.code) + " за " +
                                        std::to_string(c.atMost.count() / 1000) + " с.")
                    << c.name;
        }
        const auto waited = t.clock - std::chrono::steady_clock::time_point{};
        EXPECT_GE(waited, c.atLeast) << c.name;
        // The limit may fall while a byte is under way, so one interval of the pattern is allowed
        // on top.
        EXPECT_LE(waited, c.atMost + c.every) << c.name;
        EXPECT_GE(t.writes, 1) << c.name;
        EXPECT_LE(t.writes, limits.maxTries) << c.name;
    }
}

TEST(FiscalLink, AJobBoundsEveryCommandWhileItLasts) {
    using namespace std::chrono_literals;
    LinkLimits limits;
    limits.jobBase = 10s;
    limits.jobPerCommand = 1s;
    EXPECT_EQ(limits.jobLimit(5), 15s);
    // Each command answered after 4 s of SYNs: well inside its own limit, not four of a job.
    ScriptedTransport t;
    Link link(t, 0x20, nullptr, limits);
    std::uint8_t seq = 0x21;
    auto slowAnswer = [&] {
        // 67 SYNs of 60 ms make 4.02 s per command. Three end at 12.06 s, inside the 15 s of the
        // job, and the fourth would end at 16.08 s.
        t.replies.push_back(std::string(67, kSyn) + buildAnswer(answer(seq, 74)));
        seq = nextSeq(seq);
    };
    {
        // The bound holds for the lifetime of this object, hence the block: leaving it gives the
        // commands their own limit back.
        const Link::JobBound job(link, 5);
        for (int i = 0; i < 3; ++i) {
            slowAnswer();
            EXPECT_NO_THROW(link.execute(74, "X")) << i;
        }
        slowAnswer();
        try {
            link.execute(74, "X");
            ADD_FAILURE() << "no error";
        } catch (const FiscalError& e) {
            EXPECT_EQ(e.kind(), FiscalError::Kind::NoAnswer);
            EXPECT_STREQ(e.what(), "Фискалното устройство не завърши печата за 15 с.");
        }
        EXPECT_LE(t.clock - std::chrono::steady_clock::time_point{}, 15s + 60ms);
    }
    // The job over, a command has its own limit again.
    t.replies.clear();
    // The unread rest of the fourth reply is still in the inbox. Its answer has SEQ 24h while this
    // command carries 25h, so it has to be passed over before the new answer is found.
    slowAnswer();
    EXPECT_NO_THROW(link.execute(74, "X"));
}

TEST(FiscalLink, EveryCommandTakesANewSeqAndReservesItFirst) {
    ScriptedTransport t;
    std::vector<std::uint8_t> reserved;
    std::uint8_t expected = 0x7E; // wraps after 7Fh
    // The callback receives the last SEQ of a block. From 7Eh the first 16 are 7Eh, 7Fh and 20h to
    // 2Dh, so it gets 2Dh; the 17th command asks for the next block.
    Link link(t, 0x7D, [&](std::uint8_t upTo) { reserved.push_back(upTo); });
    for (int i = 0; i < 20; ++i) {
        t.replies.push_back(buildAnswer(answer(expected, 74)));
        link.execute(74, "X");
        EXPECT_EQ(static_cast<std::uint8_t>(t.written.back()[2]), expected);
        EXPECT_EQ(link.lastSeq(), expected);
        expected = nextSeq(expected);
    }
    // blocks of 16 reserved before use: 7Eh..2Dh, then 2Eh..3Dh
    EXPECT_EQ(reserved, (std::vector<std::uint8_t>{0x2D, 0x3D}));
}

// An exception from the callback has to reach the caller before a byte is written: a command sent
// with an unreserved SEQ could have that SEQ used again after a restart.
TEST(FiscalLink, ReservationFailureSendsNothing) {
    ScriptedTransport t;
    Link link(t, 0x20, [](std::uint8_t) { throw rs::Error("disk full"); });
    EXPECT_THROW(link.execute(74, "X"), rs::Error);
    EXPECT_TRUE(t.written.empty());
}

} // namespace
