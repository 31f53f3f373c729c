// The in-process line factory: ports, the device lock, virtual time and the wait hook.

#include "link/send_command.h"
#include "sim/bus.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using link::Result;

link::Result identify(link::SerialLine& line)
{
    link::CommandFrame frame{};
    frame[0] = link::code(link::Command::Identify);
    link::ReplyBuffer reply{};
    return link::sendCommand(line, frame, reply, 1);
}

TEST(Bus, PortsThatAreMissingBusyOrSilent)
{
    link::VirtualClock clock;
    sim::Bus bus(clock);
    bus.attach(1, {});
    bus.addSilentPort(2);
    bus.attach(3, {});
    bus.setBusy(3, true);

    QString error;
    EXPECT_FALSE(bus.open(4, 115200, &error));
    EXPECT_EQ(error, "port missing");
    EXPECT_FALSE(bus.open(3, 115200, &error));
    EXPECT_EQ(error, "port busy");
    bus.setBusy(3, false);
    EXPECT_TRUE(bus.open(3, 115200, &error));

    auto silent = bus.open(2, 115200, &error);
    ASSERT_TRUE(silent);
    const std::int64_t before = clock.nowMs();
    EXPECT_EQ(identify(*silent), Result::NoAnswer);
    EXPECT_EQ(clock.nowMs() - before, link::limits::kAckMs);
    EXPECT_EQ(bus.unit(2), nullptr);
    EXPECT_NE(bus.unit(1), nullptr);
}

TEST(Bus, APortIsOpenOnOneLineAtATime)
{
    link::VirtualClock clock;
    sim::Bus bus(clock);
    bus.attach(1, {});
    QString error;
    auto first = bus.open(1, 115200, &error);
    ASSERT_TRUE(first);
    EXPECT_FALSE(bus.open(1, 115200, &error));
    EXPECT_EQ(error, "port busy");
    first.reset();
    EXPECT_TRUE(bus.open(1, 115200, &error));
}

TEST(Bus, ExchangeCostsTheWireTimeAtTheLineSpeed)
{
    // Command 7: 15 frame bytes, 15 acknowledgements and 34 reply bytes of 10 bits.
    const auto cost = [](int baud) {
        link::VirtualClock clock;
        sim::Bus bus(clock);
        sim::UnitConfig cfg;
        cfg.baud = baud;
        bus.attach(1, cfg);
        auto line = bus.open(1, baud);
        const std::int64_t before = clock.nowMs();
        EXPECT_EQ(identify(*line), Result::Ok);
        return clock.nowMs() - before;
    };
    const std::int64_t fast = cost(115200);
    const std::int64_t slow = cost(38400);
    EXPECT_GE(fast, 64 * 10 * 1000 / 115200);
    EXPECT_LT(fast, 100);
    EXPECT_GE(slow, 64 * 10 * 1000 / 38400);
    EXPECT_GT(slow, fast);
}

TEST(Bus, BytesArriveOnlyWhenTheirTimeHasCome)
{
    link::VirtualClock clock;
    sim::Bus bus(clock);
    bus.attach(1, {});
    auto line = bus.open(1, 9600);
    ASSERT_TRUE(line);
    ASSERT_TRUE(line->setBaudRate(115200));
    line->writeByte(7);
    EXPECT_EQ(line->bytesWaiting(), 0); // the acknowledgement is still on the wire
    ASSERT_TRUE(line->waitForBytes(1, 9000));
    EXPECT_EQ(line->readByte(), 255);
    EXPECT_LE(clock.nowMs(), 1'700'000'000'001);
}

TEST(Bus, WaitHookRunsInsideEveryWait)
{
    link::VirtualClock clock;
    sim::Bus bus(clock);
    bus.addSilentPort(1);
    int calls = 0;
    bus.setWaitHook([&] { ++calls; });
    auto line = bus.open(1, 115200);

    line->delay(0);
    EXPECT_EQ(calls, 1);
    calls = 0;
    line->delay(1000);
    EXPECT_GE(calls, 10); // every 100 ms of virtual time
    calls = 0;
    EXPECT_FALSE(line->waitForBytes(1, 9000));
    EXPECT_GE(calls, 90);
}

TEST(Bus, WaitHookCanChangeTheUnitMidWait)
{
    // A unit that comes back to life while the server waits: the hook plugs it in and
    // the next exchange succeeds.
    link::VirtualClock clock;
    sim::Bus bus(clock);
    sim::Unit& unit = bus.attach(1, {});
    unit.setFault(sim::Fault::NoAnswer);
    auto line = bus.open(1, 115200);
    const std::int64_t start = clock.nowMs();
    bus.setWaitHook([&] {
        if (clock.nowMs() - start >= 5000)
            unit.clearFaults();
    });
    EXPECT_EQ(identify(*line), Result::NoAnswer);
    EXPECT_EQ(identify(*line), Result::Ok);
}

TEST(Bus, HookIsNotReenteredByAWaitInsideIt)
{
    link::VirtualClock clock;
    sim::Bus bus(clock);
    bus.addSilentPort(1);
    bus.addSilentPort(2);
    auto inner = bus.open(2, 115200);
    int depth = 0;
    int deepest = 0;
    bus.setWaitHook([&] {
        ++depth;
        deepest = std::max(deepest, depth);
        inner->delay(50);
        --depth;
    });
    auto line = bus.open(1, 115200);
    line->delay(500);
    EXPECT_EQ(deepest, 1);
}

TEST(Bus, ALineOutlivingItsBusStaysHarmless)
{
    link::VirtualClock clock;
    std::unique_ptr<link::SerialLine> line;
    {
        sim::Bus bus(clock);
        bus.attach(1, {});
        line = bus.open(1, 115200);
    }
    EXPECT_EQ(identify(*line), Result::Ok);
}

} // namespace
