/*
 * Tests the frame layout, the reply length table and sendCommand's retry rules. Each test drives a
 * ScriptedLine in virtual time, so waits of many seconds cost nothing and elapsed time can be
 * asserted exactly. Exchange bundles the clock, the line and the reply buffer. send passes the
 * frame to sendCommand, which seals the frame, writes it while checking the acknowledgement to
 * each byte, and collects the reply. The tests pin each outcome (Ok, NoAnswer, NotSupported,
 * UnitProgramming, Failed) together with the bytes written, the pauses and the number of attempts
 * that lead to it.
 */
#include "link/scripted_line.h"
#include "link/send_command.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

using link::Result;
using linktest::ackAt;
using linktest::Attempt;
using linktest::goodReply;
using linktest::replying;
using linktest::ScriptedLine;
using linktest::silentAt;

namespace {

link::CommandFrame frameFor(int code)
{
    link::CommandFrame f{};
    // Only the code is set; sendCommand with firstFree 1 zero-fills bytes 1 to 13 and writes the
    // check byte.
    f[0] = static_cast<std::uint8_t>(code);
    return f;
}

// Builds the bytes expected on the wire when the whole frame is sent `times` times in a row.
std::vector<std::uint8_t> repeated(const link::CommandFrame& f, int times)
{
    std::vector<std::uint8_t> v;
    for (int i = 0; i < times; ++i)
        v.insert(v.end(), f.begin(), f.end());
    return v;
}

struct Exchange {
    link::VirtualClock clock;
    ScriptedLine line;
    link::ReplyBuffer reply{};

    explicit Exchange(std::vector<Attempt> script) : line(clock, std::move(script)) {}

    // firstFree defaults to 1, which keeps only the command byte.
    Result send(link::CommandFrame& frame, int firstFree = 1)
    {
        return link::sendCommand(line, frame, reply, firstFree);
    }
    Result send(int code)
    {
        auto frame = frameFor(code);
        return send(frame);
    }
    std::vector<std::uint8_t> replyBytes(int code) const
    {
        // Only the first replyLength(code) bytes of the buffer belong to the reply.
        return {reply.begin(), reply.begin() + link::replyLength(code)};
    }
};

TEST(Frame, Command7WithNoParametersIsZeroFilledAndChecked)
{
    link::CommandFrame frame{};
    frame.fill(0xAA); // stale bytes of an earlier use
    frame[0] = link::code(link::Command::Identify);
    Exchange x({});
    ASSERT_EQ(x.send(frame, 1), Result::Ok);
    link::CommandFrame expected{};
    expected[0] = 7;
    // Byte 14 is the XOR of bytes 0 to 13. With code 7 and zeros everywhere else, it is 7.
    expected[14] = 7;
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(x.line.written, repeated(expected, 1));
}

TEST(Frame, ParametersBeforeFirstFreeIndexAreKeptTheRestZeroed)
{
    link::CommandFrame frame{};
    frame.fill(0x55);
    frame[0] = link::code(link::Command::ReadHalfPage);
    frame[1] = 20;
    frame[2] = 0x08;
    frame[3] = 0x01;
    frame[4] = 0x0C;
    frame[5] = 0x00;
    // Indices 0 to 5 are kept, 6 to 13 are zeroed, and 14 gets 3^20^8^1^12, which is 18.
    link::sealFrame(frame, 6);
    const link::CommandFrame expected = {
        3, 20, 0x08, 0x01, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3 ^ 20 ^ 0x08 ^ 0x01 ^ 0x0C};
    EXPECT_EQ(frame, expected);
}

TEST(Frame, ReplyLengthsOfTheCommandCodes)
{
    // Lengths for codes 1 to 20; codes outside that range give 0. Command 3 has the longest reply,
    // 265 bytes, and it must fit the reply buffer.
    const int lengths[] = {101, 28, 265, 16, 2,  2,  34, 10, 2, 16,
                           2,   11, 4,   33, 21, 20, 40, 11, 2, 258};
    for (int code = 1; code <= 20; ++code)
        EXPECT_EQ(link::replyLength(code), lengths[code - 1]) << "command " << code;
    for (int code : {-1, 0, 21, 255})
        EXPECT_EQ(link::replyLength(code), 0) << "command " << code;
    EXPECT_LE(link::replyLength(3), link::kReplyBufferSize);
}

TEST(sendCommand, GoodUnitAnswersInOneAttempt)
{
    // A reply 25 ms after the last frame byte gives exactly 25 ms elapsed. Output is discarded
    // once for the one frame started.
    Exchange x({replying(goodReply(7), 25)});
    ASSERT_EQ(x.send(7), Result::Ok);
    EXPECT_EQ(x.replyBytes(7), goodReply(7));
    EXPECT_EQ(x.line.written.size(), 15u);
    EXPECT_EQ(x.line.framesStarted, 1);
    EXPECT_EQ(x.line.outputDiscards, 1);
    EXPECT_EQ(x.line.elapsedMs(), 25);
}

TEST(sendCommand, NothingAttachedGivesNoAnswerAfterNineSecondsWithoutRetry)
{
    // Silence to the first command byte of the first attempt means nothing is attached. After the
    // 9 s acknowledgement limit, sendCommand returns NoAnswer with no retry and no pause, having
    // written one byte.
    Exchange x({silentAt(0), silentAt(0), silentAt(0)});
    EXPECT_EQ(x.send(7), Result::NoAnswer);
    EXPECT_EQ(x.line.elapsedMs(), 9000);
    EXPECT_EQ(x.line.written, std::vector<std::uint8_t>{7});
    EXPECT_TRUE(x.line.delays.empty());
}

TEST(sendCommand, SilenceAtCommandByteOfALaterAttemptIsAFailureNotNoAnswer)
{
    // The same silence after an earlier attempt got an answer counts as a failed attempt. The two
    // silent attempts take 9 s each, 18000 ms in all, and three command bytes are written.
    Exchange x({ackAt(0, link::ack::kUnsupported), silentAt(0), silentAt(0)});
    EXPECT_EQ(x.send(7), Result::Failed);
    EXPECT_EQ(x.line.elapsedMs(), 18000);
    EXPECT_EQ(x.line.written.size(), 3u);
}

TEST(sendCommand, SilenceInsideTheFrameRetriesAtOnce)
{
    // Silence at byte 5 costs 6 written bytes and 9 s. The whole frame then goes again with no
    // pause, giving 21 bytes and 9000 ms.
    Exchange x({silentAt(5)});
    ASSERT_EQ(x.send(7), Result::Ok);
    EXPECT_EQ(x.line.elapsedMs(), 9000);
    EXPECT_EQ(x.line.written.size(), 6u + 15u);
    EXPECT_TRUE(x.line.delays.empty());
}

TEST(sendCommand, UnsupportedThreeTimesGivesNotSupportedWithoutPause)
{
    // kUnsupported to the command byte ends the attempt at once. Three in a row give NotSupported
    // at virtual time 0.
    const auto unsupported = ackAt(0, link::ack::kUnsupported);
    Exchange x({unsupported, unsupported, unsupported});
    EXPECT_EQ(x.send(14), Result::NotSupported);
    EXPECT_EQ(x.line.written, (std::vector<std::uint8_t>{14, 14, 14}));
    EXPECT_TRUE(x.line.delays.empty());
    EXPECT_EQ(x.line.elapsedMs(), 0);
}

TEST(sendCommand, UnsupportedOnceThenAcceptedGivesOk)
{
    Exchange x({ackAt(0, link::ack::kUnsupported)});
    EXPECT_EQ(x.send(14), Result::Ok);
    EXPECT_EQ(x.line.written.size(), 1u + 15u);
    EXPECT_TRUE(x.line.delays.empty());
}

TEST(sendCommand, BadCheckByteThreeTimesSendsTheWholeFrameThreeTimes)
{
    auto bad = goodReply(7);
    bad.back() ^= 0x01;
    // A bad check byte in the reply sends the whole frame again, and output is discarded before
    // each of the three attempts.
    Exchange x({replying(bad), replying(bad), replying(bad)});
    auto frame = frameFor(7);
    EXPECT_EQ(x.send(frame), Result::Failed);
    EXPECT_EQ(x.line.written, repeated(frame, 3));
    EXPECT_EQ(x.line.outputDiscards, 3);
    EXPECT_TRUE(x.line.delays.empty());
}

// A wrong acknowledgement costs a 13 s pause before the next attempt.
TEST(sendCommand, WrongAcknowledgementsPauseBeforeTheNextAttempt)
{
    struct Case {
        int position;
        std::uint8_t ack;
    };
    // Each case acknowledges a byte with something other than what its position expects. Every
    // such attempt writes position+1 bytes, then pauses 13000 ms before the full 15-byte retry.
    // Pauses fall only between attempts, so three bad attempts give two pauses and 26000 ms.
    const Case cases[] = {
        {0, link::ack::kParameter},   {0, link::ack::kCheck},      {3, link::ack::kCommand},
        {4, link::ack::kUnsupported}, {14, link::ack::kParameter}, {9, 0x00},
        {13, link::ack::kCheck},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ack " << int(c.ack) << " to byte " << c.position);
        Exchange once({ackAt(c.position, c.ack)});
        EXPECT_EQ(once.send(7), Result::Ok);
        EXPECT_EQ(once.line.delays, std::vector<int>{13000});
        EXPECT_EQ(once.line.written.size(), static_cast<std::size_t>(c.position + 1 + 15));
        EXPECT_EQ(once.line.elapsedMs(), 13000);

        Exchange thrice(
            {ackAt(c.position, c.ack), ackAt(c.position, c.ack), ackAt(c.position, c.ack)});
        EXPECT_EQ(thrice.send(7), Result::Failed);
        EXPECT_EQ(thrice.line.delays, (std::vector<int>{13000, 13000}));
        EXPECT_EQ(thrice.line.elapsedMs(), 26000);
    }
}

TEST(sendCommand, ProgrammingAnswerEndsTheExchangeAtOnce)
{
    for (int position : {0, 7, 14}) {
        SCOPED_TRACE(position);
        // kProgramming at any position ends the exchange at once, with no retry and no time spent.
        Exchange x({ackAt(position, link::ack::kProgramming)});
        EXPECT_EQ(x.send(7), Result::UnitProgramming);
        EXPECT_EQ(x.line.written.size(), static_cast<std::size_t>(position + 1));
        EXPECT_EQ(x.line.framesStarted, 1);
        EXPECT_EQ(x.line.elapsedMs(), 0);
    }
}

TEST(sendCommand, RepeatRestartsTheFrameAtOnce)
{
    // kRepeat to byte 3 restarts from byte 0 at once, giving 4 + 15 bytes and no pause. kRepeat on
    // every attempt uses up all three attempts, one byte each, and returns Failed.
    Exchange x({ackAt(3, link::ack::kRepeat)});
    auto frame = frameFor(7);
    ASSERT_EQ(x.send(frame), Result::Ok);
    std::vector<std::uint8_t> expected(frame.begin(), frame.begin() + 4);
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(x.line.written, expected);
    EXPECT_TRUE(x.line.delays.empty());
    EXPECT_EQ(x.line.elapsedMs(), 0);

    const auto repeat = ackAt(0, link::ack::kRepeat);
    Exchange always({repeat, repeat, repeat});
    EXPECT_EQ(always.send(7), Result::Failed);
    EXPECT_EQ(always.line.written.size(), 3u);
    EXPECT_TRUE(always.line.delays.empty());
}

TEST(sendCommand, TwoByteReplyIsGoodOnlyWhenBothBytesAgree)
{
    // For a two-byte reply, goodReply makes the last byte the XOR of the single byte before it, so
    // the two bytes must be equal.
    Exchange same({replying({0x41, 0x41})});
    ASSERT_EQ(same.send(6), Result::Ok);
    EXPECT_EQ(same.replyBytes(6), (std::vector<std::uint8_t>{0x41, 0x41}));

    Exchange differ({replying({0x41, 0x42}), replying({0x41, 0x42}), replying({0x41, 0x42})});
    EXPECT_EQ(differ.send(6), Result::Failed);
    EXPECT_EQ(differ.line.framesStarted, 3);
}

// The reply limit is 39 s for command 3 and 4 s for every other command.
TEST(sendCommand, ReplyTimeLimitDependsOnTheCommand)
{
    struct Case {
        int code;
        int replyAfterMs;
        int framesExpected;
        std::int64_t elapsedExpected;
    };
    // A reply at 38999 ms is accepted. At 39001 ms the wait ends at 39000 and the perfect second
    // attempt answers at once, giving two frames and 39000 ms. The same holds at 4000 ms for other
    // commands.
    const Case cases[] = {
        {3, 38999, 1, 38999}, {3, 39001, 2, 39000}, {1, 3999, 1, 3999},
        {1, 4001, 2, 4000},   {20, 4001, 2, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "command " << c.code << " reply after " << c.replyAfterMs);
        Exchange x({replying(goodReply(c.code), c.replyAfterMs)});
        ASSERT_EQ(x.send(c.code), Result::Ok);
        EXPECT_EQ(x.line.framesStarted, c.framesExpected);
        EXPECT_EQ(x.line.elapsedMs(), c.elapsedExpected);
        EXPECT_EQ(x.replyBytes(c.code), goodReply(c.code));
        EXPECT_TRUE(x.line.delays.empty());
    }
}

TEST(sendCommand, NoReplyThreeTimesFailsAfterThreeFullWaits)
{
    // An empty reply means no reply bytes at all, so each of the three attempts waits the full 39
    // s.
    const auto none = replying({});
    Exchange x({none, none, none});
    EXPECT_EQ(x.send(3), Result::Failed);
    EXPECT_EQ(x.line.elapsedMs(), 3 * 39000);
    EXPECT_EQ(x.line.framesStarted, 3);
}

TEST(sendCommand, ReplyOneByteShortIsNeverReadAndTheFrameGoesAgain)
{
    // One byte short never satisfies the wait. After 4000 ms the frame goes again, and the perfect
    // second attempt fills the buffer.
    auto shortReply = goodReply(7);
    shortReply.pop_back();
    Exchange x({replying(shortReply)});
    ASSERT_EQ(x.send(7), Result::Ok);
    EXPECT_EQ(x.line.elapsedMs(), 4000);
    EXPECT_EQ(x.line.framesStarted, 2);
    EXPECT_EQ(x.replyBytes(7), goodReply(7));
}

TEST(sendCommand, TrailingBytesStayUnreadUntilTheNextExchangeDiscardsThem)
{
    Attempt withTrailing;
    withTrailing.trailing = {0x00, 0x11}; // 0x00 would pass for a wrong acknowledgement
    Exchange x({withTrailing});
    ASSERT_EQ(x.send(7), Result::Ok);
    // The two trailing bytes are still waiting after the Ok.
    EXPECT_EQ(x.line.bytesWaiting(), 2);

    // setScript restarts with perfect attempts. The next exchange succeeds with no pause and one
    // frame, so the stale 0x00 was never taken as an acknowledgement.
    x.line.setScript({});
    ASSERT_EQ(x.send(4), Result::Ok);
    EXPECT_EQ(x.replyBytes(4), goodReply(4));
    EXPECT_TRUE(x.line.delays.empty());
    EXPECT_EQ(x.line.framesStarted, 2);
}

TEST(sendCommand, CodeOutsideTheTableIsNeverSent)
{
    // Codes with no reply length are refused before any byte is written and before any time
    // passes.
    for (int code : {0, 21, 255}) {
        Exchange x({});
        EXPECT_EQ(x.send(code), Result::Failed) << code;
        EXPECT_TRUE(x.line.written.empty()) << code;
        EXPECT_EQ(x.line.elapsedMs(), 0) << code;
    }
}

TEST(commDelay, WaitsTheGivenTimeOnTheLine)
{
    link::VirtualClock clock;
    ScriptedLine line(clock, {});
    // commDelay goes through the line's delay, so the waits are recorded in order and virtual time
    // advances by their sum, 2200 ms.
    link::commDelay(line, 2000);
    link::commDelay(line, 200);
    EXPECT_EQ(line.delays, (std::vector<int>{2000, 200}));
    EXPECT_EQ(line.elapsedMs(), 2200);
}

} // namespace
