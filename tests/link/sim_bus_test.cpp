// The frame exchange against the simulated firmware in virtual time.

#include "link/fields.h"
#include "link/send_command.h"
#include "sim/bus.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

struct OnBus {
    link::VirtualClock clock;
    sim::Bus bus{clock};
    sim::Unit* unit = nullptr;
    std::unique_ptr<link::SerialLine> line;
    link::ReplyBuffer reply{};

    explicit OnBus(sim::UnitConfig cfg, int lineBaud = 115200)
    {
        unit = &bus.attach(3, std::move(cfg));
        QString error;
        line = bus.open(3, lineBaud, &error);
    }
    link::Result send(int code)
    {
        link::CommandFrame frame{static_cast<std::uint8_t>(code)};
        return link::sendCommand(*line, frame, reply, 1);
    }
};

TEST(SendCommandOnSimulatedUnit, IdentityCarriesTheSerialNumber)
{
    sim::UnitConfig cfg;
    cfg.serial = "B2000417";
    OnBus x(cfg);
    ASSERT_NE(x.line, nullptr);
    ASSERT_EQ(x.send(7), link::Result::Ok);
    EXPECT_EQ(link::readText(x.reply, 16), "B2000417");
}

TEST(SendCommandOnSimulatedUnit, UnitAtAnotherSpeedDoesNotAnswer)
{
    sim::UnitConfig cfg;
    cfg.baud = 38400;
    OnBus x(cfg, 115200);
    const auto start = x.clock.nowMs();
    EXPECT_EQ(x.send(7), link::Result::NoAnswer);
    EXPECT_EQ(x.clock.nowMs() - start, link::limits::kAckMs);
}

TEST(SendCommandOnSimulatedUnit, FaultsGiveTheirResults)
{
    struct Case {
        sim::Fault fault;
        int times;
        link::Result expected;
        std::int64_t atLeastMs; // virtual time the exchange must at least take
    };
    const Case cases[] = {
        {sim::Fault::NoAnswer, -1, link::Result::NoAnswer, 9000},
        {sim::Fault::WrongAck, 1, link::Result::Ok, 13000},
        {sim::Fault::WrongAck, -1, link::Result::Failed, 26000},
        {sim::Fault::BadReplyCheck, 3, link::Result::Failed, 0},
        {sim::Fault::ShortReply, 1, link::Result::Ok, 4000},
        {sim::Fault::Programming, 1, link::Result::UnitProgramming, 0},
        {sim::Fault::RepeatAck, 2, link::Result::Ok, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::faultName(c.fault).toStdString() + " x" + std::to_string(c.times));
        OnBus x({});
        x.unit->setFault(c.fault, c.times);
        const auto start = x.clock.nowMs();
        EXPECT_EQ(x.send(7), c.expected);
        EXPECT_GE(x.clock.nowMs() - start, c.atLeastMs);
    }
}

TEST(SendCommandOnSimulatedUnit, UnsupportedCommand)
{
    OnBus x({});
    x.unit->setUnsupported({14});
    EXPECT_EQ(x.send(14), link::Result::NotSupported);
    EXPECT_EQ(x.send(7), link::Result::Ok);
}

} // namespace
