// Frame reception of the simulated firmware, byte by byte.

#include "link/frame.h"
#include "sim/unit.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame with only the command code set, then sealed so its check byte is valid.
link::CommandFrame frameOf(int code)
{
    link::CommandFrame f{};
    f[0] = static_cast<std::uint8_t>(code);
    link::sealFrame(f, 1);
    return f;
}

// Feeds the bytes; returns everything the unit sent back for each.
std::vector<Bytes> feed(sim::Unit& unit, const Bytes& bytes, int baud = 115200)
{
    // One entry per byte, possibly empty, so a test can look up the unit's answer by the byte's
    // position in the frame.
    std::vector<Bytes> out;
    for (const std::uint8_t b : bytes)
        out.push_back(unit.receive(b, baud));
    return out;
}

Bytes bytesOf(const link::CommandFrame& f)
{
    return Bytes(f.begin(), f.end());
}

TEST(UnitFrames, AcknowledgesEachByteThenReplies)
{
    link::VirtualClock clock;
    sim::Unit unit({}, clock);
    // The command byte draws 255 and bytes 1 to 13 draw 253 each. The check byte draws 252
    // followed by a 34-byte reply whose last byte is the XOR of the other 33.
    const auto out = feed(unit, bytesOf(frameOf(7)));
    EXPECT_EQ(out[0], Bytes{255});
    for (int i = 1; i <= 13; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], Bytes{253}) << i;
    ASSERT_EQ(out[14].size(), 1u + 34u);
    EXPECT_EQ(out[14][0], 252);
    const Bytes reply(out[14].begin() + 1, out[14].end());
    EXPECT_EQ(link::xorOf(reply, 0, 33), reply[33]);
    EXPECT_EQ(unit.commandsReceived(), std::vector<int>{7});
}

TEST(UnitFrames, WrongCheckByteIsAnsweredWithRepeat)
{
    link::VirtualClock clock;
    sim::Unit unit({}, clock);
    Bytes bad = bytesOf(frameOf(7));
    // With the check byte broken, the last byte draws 251 and no command is recorded; the next
    // whole frame is accepted.
    bad[14] ^= 0x01;
    EXPECT_EQ(feed(unit, bad).back(), Bytes{251});
    EXPECT_TRUE(unit.commandsReceived().empty());
    // The frame starts again from its command byte.
    EXPECT_EQ(feed(unit, bytesOf(frameOf(7))).back().size(), 35u);
}

TEST(UnitFrames, CodesOutsideTheCommandSetAreUnsupported)
{
    link::VirtualClock clock;
    sim::Unit unit({}, clock);
    // Codes 0, 21 and 255 are each answered at once with 254, before any further frame bytes.
    EXPECT_EQ(unit.receive(0, 115200), Bytes{254});
    EXPECT_EQ(unit.receive(21, 115200), Bytes{254});
    EXPECT_EQ(unit.receive(255, 115200), Bytes{254});
}

TEST(UnitFrames, ByteAtAForeignSpeedIsNoiseAndLosesTheFrame)
{
    link::VirtualClock clock;
    sim::Unit unit({}, clock);
    const Bytes frame = bytesOf(frameOf(7));
    feed(unit, Bytes(frame.begin(), frame.begin() + 5));
    // A byte at another speed draws no answer and drops the five bytes already taken, so the next
    // frame starts over with 255.
    EXPECT_TRUE(unit.receive(0x00, 57600).empty());
    // The unit waits for a command byte again.
    EXPECT_EQ(feed(unit, frame).front(), Bytes{255});
    EXPECT_EQ(feed(unit, frame).back().size(), 35u);
}

TEST(UnitFrames, LongPauseInsideAFrameDropsIt)
{
    link::VirtualClock clock;
    sim::Unit unit({}, clock);
    const Bytes frame = bytesOf(frameOf(14));
    feed(unit, Bytes(frame.begin(), frame.begin() + 7));
    // The pause drops the seven bytes already taken. Command 14 gets a 33-byte reply, one byte
    // shorter than command 7's.
    clock.advance(5000);
    const auto out = feed(unit, frame);
    EXPECT_EQ(out.front(), Bytes{255});
    EXPECT_EQ(out.back().size(), 1u + 33u);
    EXPECT_EQ(unit.commandsReceived(), std::vector<int>{14});
}

TEST(UnitFrames, FaultsCountExchangesFromTheCommandByte)
{
    link::VirtualClock clock;
    sim::Unit unit({}, clock);
    // The Programming fault with a count of 2 answers the first two command bytes with 250; the
    // third is taken normally with 255.
    unit.setFault(sim::Fault::Programming, 2);
    EXPECT_EQ(unit.receive(7, 115200), Bytes{250});
    EXPECT_EQ(unit.receive(7, 115200), Bytes{250});
    EXPECT_EQ(unit.receive(7, 115200), Bytes{255});
}

TEST(UnitFrames, FaultNamesRoundTrip)
{
    for (const auto f :
         {sim::Fault::None, sim::Fault::NoAnswer, sim::Fault::WrongAck, sim::Fault::RepeatAck,
          sim::Fault::BadReplyCheck, sim::Fault::ShortReply, sim::Fault::TrailingBytes,
          sim::Fault::Programming, sim::Fault::Unplugged, sim::Fault::BadBlockXor}) {
        // Each fault survives a round trip through its name; an unknown name gives an empty
        // result.
        EXPECT_EQ(sim::faultFromName(sim::faultName(f)), f);
    }
    EXPECT_FALSE(sim::faultFromName("melted"));
}

TEST(UnitFrames, ConfigurationTheSettingsBlockCannotHoldIsRefused)
{
    link::VirtualClock clock;
    // The Unit constructor throws invalid_argument for a security code or a mains count that the
    // settings block would refuse.
    sim::UnitConfig badCode;
    badCode.securityCode = "12";
    EXPECT_THROW(sim::Unit(badCode, clock), std::invalid_argument);
    sim::UnitConfig badMains;
    badMains.model = "VELTRANO-2D";
    badMains.extraMains = 2;
    EXPECT_THROW(sim::Unit(badMains, clock), std::invalid_argument);
}

} // namespace
