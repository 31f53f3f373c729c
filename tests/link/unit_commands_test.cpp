// The unit's commands as typed replies: against the simulated firmware, and the
// decoders on replies that carry exactly what a test puts in them.

#include "link/unit_commands.h"
#include "sim/bus.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using link::Command;

struct OnBus {
    link::VirtualClock clock;
    sim::Bus bus{clock};
    std::unique_ptr<link::SerialLine> line;

    explicit OnBus(sim::UnitConfig cfg)
    {
        bus.attach(3, std::move(cfg));
        QString error;
        line = bus.open(3, 115200, &error);
    }
};

std::vector<std::uint8_t> emptyReply(Command command)
{
    return std::vector<std::uint8_t>(static_cast<std::size_t>(link::replyLength(command)), 0);
}

TEST(UnitCommands, IdentityStatusAndMainsFromTheSimulatedUnit)
{
    sim::UnitConfig cfg;
    cfg.serial = "B2000417";
    cfg.extraMains = 2;
    cfg.systemFaults = (1U << 2) | (1U << 8);
    OnBus x(cfg);
    ASSERT_NE(x.line, nullptr);

    const link::Reply<link::Identity> identity = link::readIdentity(*x.line);
    ASSERT_TRUE(identity.ok());
    EXPECT_EQ(identity.value.serial, QStringLiteral("B2000417"));
    EXPECT_EQ(identity.value.softver, QStringLiteral("1.22"));

    const link::Reply<link::UnitStatus> status = link::readStatus(*x.line, cfg.model, 122);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value.systemFaults, (std::vector<int>{2, 8}));
    EXPECT_TRUE(status.value.downloadsBlocked());
    EXPECT_FALSE(status.value.clockNotSet());

    const link::Reply<link::MainsState> older = link::readMainsOlder(*x.line);
    ASSERT_TRUE(older.ok());
    EXPECT_EQ(older.value.extraInputs, 2);
    EXPECT_FALSE(older.value.powered(1));
}

TEST(UnitCommands, ACommandCodeOutsideTheProtocolIsNotSent)
{
    OnBus x(sim::UnitConfig{});
    EXPECT_EQ(link::exchangeRaw(*x.line, 21, {}).result, link::Result::Failed);
    EXPECT_EQ(link::exchangeRaw(*x.line, 0, {}).result, link::Result::Failed);
}

// A count byte beyond the room of the reply would read the count itself and what
// follows (the records pointers, the check byte) as events.
TEST(UnitCommands, ShortListsHoldOnlyTheEntriesThereIsRoomFor)
{
    for (const auto& [command, countAt, room] :
         {std::tuple{Command::SensorState, 28, 2},
          std::tuple{Command::SensorSettingsAndState, 70, 3}}) {
        std::vector<std::uint8_t> reply = emptyReply(command);
        reply[static_cast<std::size_t>(countAt)] = 7;
        EXPECT_EQ(link::decodeSensorState(reply, command).events.size(),
                  static_cast<std::size_t>(room));
    }
    for (const auto& [command, countAt, room] :
         {std::tuple{Command::Mains, 18, 2}, std::tuple{Command::MainsOlder, 26, 3}}) {
        std::vector<std::uint8_t> reply = emptyReply(command);
        reply[static_cast<std::size_t>(countAt)] = 200;
        EXPECT_EQ(link::decodeMains(reply, command).events.size(), static_cast<std::size_t>(room));
    }
}

TEST(UnitCommands, RecordsPointersWhereEachFormOfTheSensorReplyHasThem)
{
    for (const auto& [command, at] :
         {std::tuple{Command::SensorState, 29}, std::tuple{Command::SensorSettingsAndState, 88}}) {
        std::vector<std::uint8_t> reply = emptyReply(command);
        link::writeWord(reply, at, 300);     // bytes written in the last page
        link::writeWord(reply, at + 2, 17);  // first page
        link::writeWord(reply, at + 4, 203); // last page
        link::writeLong(reply, at + 6, 70000);
        EXPECT_EQ(link::decodeSensorState(reply, command).records,
                  (link::FilePointers{17, 203, {70000, 300}}));
    }
}

TEST(UnitCommands, MainsBitsOfBothForms)
{
    std::vector<std::uint8_t> newer = emptyReply(Command::Mains);
    newer[0] = 0b0101; // voltage on inputs 1 and 3
    newer[1] = 0b0010; // input 2 failed
    const link::MainsState m = link::decodeMains(newer, Command::Mains);
    EXPECT_EQ(m.powered(1), std::optional<bool>(true));
    EXPECT_EQ(m.powered(2), std::optional<bool>(false));
    EXPECT_TRUE(m.failed(2));
    EXPECT_FALSE(m.failed(1));
    EXPECT_FALSE(m.failed(0));
    EXPECT_FALSE(m.failed(9));

    std::vector<std::uint8_t> older = emptyReply(Command::MainsOlder);
    older[0] = 3;
    older[1] = 0b0001;
    const link::MainsState o = link::decodeMains(older, Command::MainsOlder);
    EXPECT_EQ(o.extraInputs, 3);
    EXPECT_EQ(o.powered(1), std::nullopt);
    EXPECT_TRUE(o.failed(1));
}

TEST(UnitCommands, CodeFramesCarryTheCodeZeroEndedThenTheValueBytesThenZeros)
{
    const auto newer =
        link::terminalCodeFrame({Command::TerminalRequestNewer, QStringLiteral("12345678"), 7, 99});
    EXPECT_EQ(newer,
              (link::CommandFrame{9, '1', '2', '3', '4', '5', '6', '7', '8', 0, 7, 0, 0, 0, 0}));
    const auto older =
        link::terminalCodeFrame({Command::TerminalRequestOlder, QStringLiteral("12"), 255, 17});
    EXPECT_EQ(older, (link::CommandFrame{5, '1', '2', 0, 0, 0, 0, 0, 0, 0, 255, 17, 0, 0, 0}));
}

} // namespace
