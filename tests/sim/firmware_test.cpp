// The simulated firmware as the server meets it: through link::sendCommand on a line of
// the in-process bus, in virtual time.

#include "link/fields.h"
#include "link/send_command.h"
#include "sim/bus.h"
#include "sim/firmware.h"

#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>

namespace {
namespace link = veltrano::link;
}

namespace {

using link::Command;
using link::Result;

struct Rig {
    link::VirtualClock clock;
    sim::Bus bus{clock};

    std::unique_ptr<link::SerialLine> open(int com = 1, int baud = 115200)
    {
        QString error;
        auto line = bus.open(com, baud, &error);
        EXPECT_TRUE(line) << error.toStdString();
        return line;
    }
};

// Sends the command with the parameters from byte 1 on.
Result send(link::SerialLine& line, Command command, link::ReplyBuffer& reply,
            std::initializer_list<int> params = {})
{
    link::CommandFrame frame{link::code(command)};
    int k = 1;
    for (const int p : params)
        frame[static_cast<std::size_t>(k++)] = static_cast<std::uint8_t>(p);
    return link::sendCommand(line, frame, reply, k);
}

// Sends a command whose parameters are a code text from byte 1 and further bytes from
// byte 10, as the terminal requests and the settings commands are built.
Result sendWithCode(link::SerialLine& line, Command command, const QString& text,
                    link::ReplyBuffer& reply, std::initializer_list<int> from10 = {})
{
    link::CommandFrame frame{link::code(command)};
    link::writeText(frame, 1, text);
    int k = 2 + static_cast<int>(text.size());
    if (from10.size() > 0) {
        k = 10;
        for (const int p : from10)
            frame[static_cast<std::size_t>(k++)] = static_cast<std::uint8_t>(p);
    }
    return link::sendCommand(line, frame, reply, k);
}

link::Bytes bytes(const link::ReplyBuffer& reply)
{
    return {reply.data(), reply.size()};
}

TEST(Firmware, IdentityReplyCarriesVersionsSerialAndLocation)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.serial = "B2000123";
    cfg.softver = "1.30";
    cfg.hardver = "2.1";
    cfg.location = 17;
    sim::Unit& unit = rig.bus.attach(3, cfg);
    auto line = rig.open(3);
    link::ReplyBuffer reply{};

    ASSERT_EQ(send(*line, Command::Identify, reply), Result::Ok);
    EXPECT_EQ(link::readText(bytes(reply), 0), "1.30");
    EXPECT_EQ(link::readText(bytes(reply), 8), "2.1");
    EXPECT_EQ(link::readText(bytes(reply), 16), "B2000123");
    EXPECT_EQ(reply[32], 17);
    EXPECT_EQ(unit.commandsReceived(), std::vector<int>{link::code(Command::Identify)});

    unit.setReportedSerial("A9999999");
    ASSERT_EQ(send(*line, Command::Identify, reply), Result::Ok);
    EXPECT_EQ(link::readText(bytes(reply), 16), "A9999999");
}

TEST(Firmware, ModelReplyAndLongTextsStayInsideTheirFields)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.model = "VELTRANO-2D";
    cfg.softver = "1.30-beta-long"; // longer than its 8-byte field
    rig.bus.attach(1, cfg);
    auto line = rig.open();
    link::ReplyBuffer reply{};

    ASSERT_EQ(send(*line, Command::ModelName, reply), Result::Ok);
    EXPECT_EQ(link::readText(bytes(reply), 0), "VELTRANO-2D");
    ASSERT_EQ(send(*line, Command::Identify, reply), Result::Ok);
    EXPECT_EQ(link::readText(bytes(reply), 0), "1.30-be");
    EXPECT_EQ(link::readText(bytes(reply), 8), "1.0");
}

struct Support {
    const char* model;
    const char* softver;
    link::Command command;
    Result expected;
};

class CommandSupport : public ::testing::TestWithParam<Support> {};

TEST_P(CommandSupport, FollowsModelAndVersion)
{
    const Support s = GetParam();
    Rig rig;
    sim::UnitConfig cfg;
    cfg.model = s.model;
    cfg.softver = s.softver;
    rig.bus.attach(1, cfg);
    auto line = rig.open();
    link::ReplyBuffer reply{};
    const std::int64_t before = rig.clock.nowMs();

    EXPECT_EQ(send(*line, s.command, reply, {0}), s.expected);
    if (s.expected == Result::NotSupported) { // three command bytes, no 13 s pause
        EXPECT_LT(rig.clock.nowMs() - before, 100);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, CommandSupport,
    ::testing::Values(
        Support{"VELTRANO-1C", "1.22", Command::ModelName, Result::Ok},
        Support{"VELTRANO-1A", "1.05", Command::ModelName, Result::NotSupported},
        Support{"VELTRANO-1C", "1.18", Command::ModelName, Result::NotSupported},
        Support{"VELTRANO-1C", "1.21", Command::InputTypeCodes, Result::NotSupported},
        Support{"VELTRANO-1C", "1.21", Command::Mains, Result::NotSupported},
        Support{"VELTRANO-1C", "1.21", Command::SensorState, Result::NotSupported},
        Support{"VELTRANO-1C", "1.21", Command::EventFilePointers, Result::NotSupported},
        Support{"VELTRANO-1C", "1.22", Command::EventFilePointers, Result::Ok},
        Support{"VELTRANO-1A", "1.10", Command::Status, Result::NotSupported},
        Support{"VELTRANO-1A", "1.15", Command::Status, Result::Ok},
        Support{"VELTRANO-1B", "1.05", Command::StatusOlder, Result::Ok},
        Support{"VELTRANO-2D", "1.30", Command::NotPoweredBits, Result::Ok},
        Support{"VELTRANO-1B", "1.22", Command::NotPoweredBits, Result::NotSupported},
        Support{"VELTRANO-1", "1.22", Command::TerminalRequestNewer, Result::NotSupported},
        Support{"VELTRANO-1", "1.22", Command::Status, Result::NotSupported},
        Support{"VELTRANO-2E", "1.22", Command::TerminalRequestOlder, Result::NotSupported},
        Support{"VELTRANO-1A", "1.05", Command::SensorSettingsAndState, Result::Ok},
        Support{"VELTRANO-1A", "1.05", Command::MainsOlder, Result::Ok},
        Support{"VELTRANO-1A", "1.05", Command::UpperInputTypeCodes, Result::Ok}));

TEST(Firmware, SetUnsupportedRefusesAtTheCommandByte)
{
    Rig rig;
    sim::Unit& unit = rig.bus.attach(1, {});
    unit.setUnsupported({link::code(Command::Identify)});
    auto line = rig.open();
    link::ReplyBuffer reply{};
    EXPECT_EQ(send(*line, Command::Identify, reply), Result::NotSupported);
    EXPECT_TRUE(unit.commandsReceived().empty());
    unit.setUnsupported({});
    EXPECT_EQ(send(*line, Command::Identify, reply), Result::Ok);
}

TEST(Firmware, AnswersOnlyAtItsOwnSpeed)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.baud = 57600;
    rig.bus.attach(1, cfg);
    auto line = rig.open(1, 115200);
    link::ReplyBuffer reply{};
    const std::int64_t before = rig.clock.nowMs();

    EXPECT_EQ(send(*line, Command::Identify, reply), Result::NoAnswer);
    EXPECT_EQ(rig.clock.nowMs() - before, link::limits::kAckMs);
    ASSERT_TRUE(line->setBaudRate(57600));
    EXPECT_EQ(send(*line, Command::Identify, reply), Result::Ok);
}

struct FaultCase {
    sim::Fault fault;
    int times;
    Result expected;
    int framesCompleted; // frames the unit took in full
    std::int64_t minMs;  // virtual time the exchange costs at least
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, GiveTheExpectedResult)
{
    const FaultCase c = GetParam();
    Rig rig;
    sim::Unit& unit = rig.bus.attach(1, {});
    unit.setFault(c.fault, c.times);
    auto line = rig.open();
    link::ReplyBuffer reply{};
    const std::int64_t before = rig.clock.nowMs();

    EXPECT_EQ(send(*line, Command::Identify, reply), c.expected)
        << sim::faultName(c.fault).toStdString();
    EXPECT_EQ(static_cast<int>(unit.commandsReceived().size()), c.framesCompleted);
    EXPECT_GE(rig.clock.nowMs() - before, c.minMs);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, Faults,
    ::testing::Values(
        FaultCase{sim::Fault::None, -1, Result::Ok, 1, 0},
        FaultCase{sim::Fault::NoAnswer, -1, Result::NoAnswer, 0, link::limits::kAckMs},
        FaultCase{sim::Fault::WrongAck, -1, Result::Failed, 0, 2 * link::limits::kRetryPauseMs},
        FaultCase{sim::Fault::WrongAck, 1, Result::Ok, 1, link::limits::kRetryPauseMs},
        FaultCase{sim::Fault::RepeatAck, -1, Result::Failed, 0, 0},
        FaultCase{sim::Fault::RepeatAck, 2, Result::Ok, 1, 0},
        FaultCase{sim::Fault::BadReplyCheck, -1, Result::Failed, 3, 0},
        FaultCase{sim::Fault::BadReplyCheck, 1, Result::Ok, 2, 0},
        FaultCase{sim::Fault::ShortReply, -1, Result::Failed, 3, 3 * link::limits::kReplyMs},
        FaultCase{sim::Fault::ShortReply, 1, Result::Ok, 2, link::limits::kReplyMs},
        FaultCase{sim::Fault::TrailingBytes, -1, Result::Ok, 1, 0},
        FaultCase{sim::Fault::Programming, -1, Result::UnitProgramming, 0, 0},
        FaultCase{sim::Fault::Unplugged, -1, Result::Failed, 0, 0},
        // Block XOR faults touch the memory read only.
        FaultCase{sim::Fault::BadBlockXor, -1, Result::Ok, 1, 0}));

TEST(Firmware, FaultForOneCommandLeavesTheOthersAlone)
{
    Rig rig;
    sim::Unit& unit = rig.bus.attach(1, {});
    unit.setFault(sim::Fault::Programming, -1, link::code(Command::ModelName));
    auto line = rig.open();
    link::ReplyBuffer reply{};
    EXPECT_EQ(send(*line, Command::Identify, reply), Result::Ok);
    EXPECT_EQ(send(*line, Command::ModelName, reply), Result::UnitProgramming);
    unit.setFault(sim::Fault::None, -1, link::code(Command::ModelName));
    EXPECT_EQ(send(*line, Command::ModelName, reply), Result::Ok);
}

TEST(Firmware, TrailingBytesAreDiscardedByTheNextExchange)
{
    Rig rig;
    sim::Unit& unit = rig.bus.attach(1, {});
    unit.setFault(sim::Fault::TrailingBytes, 1);
    auto line = rig.open();
    link::ReplyBuffer reply{};
    ASSERT_EQ(send(*line, Command::Identify, reply), Result::Ok);
    EXPECT_EQ(line->bytesWaiting(), 3);
    EXPECT_EQ(send(*line, Command::ModelName, reply), Result::Ok);
    EXPECT_EQ(line->bytesWaiting(), 0);
}

TEST(Firmware, UnpluggedUnitIsGoneUntilFaultsAreCleared)
{
    Rig rig;
    sim::Unit& unit = rig.bus.attach(1, {});
    unit.setFault(sim::Fault::Unplugged, 1);
    {
        auto line = rig.open();
        link::ReplyBuffer reply{};
        EXPECT_EQ(send(*line, Command::Identify, reply), Result::Failed);
        EXPECT_TRUE(unit.unplugged());
        // The device has gone: waits give up at once.
        const std::int64_t before = rig.clock.nowMs();
        EXPECT_FALSE(line->waitForBytes(1, 9000));
        EXPECT_EQ(rig.clock.nowMs(), before);
    }
    QString error;
    EXPECT_FALSE(rig.bus.open(1, 115200, &error));
    EXPECT_EQ(error, "port missing");

    unit.clearFaults();
    auto line = rig.open();
    link::ReplyBuffer reply{};
    EXPECT_EQ(send(*line, Command::Identify, reply), Result::Ok);
}

TEST(Firmware, StatusBlockLayout)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.inCall = true;
    cfg.systemFaults = (1 << 4) | (1 << 2) | (1 << 8);
    cfg.sensorFaults = (1U << 0) | (1U << 8) | (1U << 19);
    cfg.alarmCondition = 3;
    cfg.relayB = 1;
    sim::Unit& unit = rig.bus.attach(1, cfg);
    auto line = rig.open();
    link::ReplyBuffer reply{};

    ASSERT_EQ(send(*line, Command::Status, reply), Result::Ok);
    EXPECT_TRUE(link::testBit(reply[0], 2));
    EXPECT_EQ(reply[1], 0x14);
    EXPECT_EQ(reply[2], 0x01);
    EXPECT_EQ(reply[3], 0x01);
    EXPECT_EQ(reply[4], 0x08);
    EXPECT_EQ(reply[6], 0x01);
    EXPECT_EQ(reply[7], 3);
    EXPECT_EQ(reply[8], 1);
    const QDateTime rtc = link::readStamp(bytes(reply), 9);
    const QDateTime shown = unit.unitTime();
    EXPECT_EQ(rtc.date(), shown.date());
    EXPECT_EQ(rtc.time().hour(), shown.time().hour());
    EXPECT_EQ(rtc.time().minute(), shown.time().minute());

    // Command 4 of older units carries the same block.
    link::ReplyBuffer old{};
    ASSERT_EQ(send(*line, Command::StatusOlder, old), Result::Ok);
    EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + 9, old.begin()));
}

TEST(Firmware, MainsBlockInBothVersions)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.extraMains = 2;
    cfg.mainsCondition = 0x05;
    cfg.mainsFaults = 0x02;
    sim::MainsEvent dated;
    dated.condition = 1;
    dated.at = QDateTime(QDate(2024, 2, 29), QTime(14, 37), Qt::UTC);
    dated.recipients = 0x3A;
    sim::MainsEvent counted;
    counted.condition = 0;
    counted.counter = 1234;
    counted.recipients = 5;
    cfg.mainsEvents = {dated, counted, dated};
    rig.bus.attach(1, cfg);
    auto line = rig.open();
    link::ReplyBuffer reply{};

    ASSERT_EQ(send(*line, Command::Mains, reply), Result::Ok);
    EXPECT_EQ(reply[0], 0x05);
    EXPECT_EQ(reply[1], 0x02);
    EXPECT_EQ(reply[18], 2); // room for two
    EXPECT_EQ(reply[2], 1);
    EXPECT_EQ(link::readStamp(bytes(reply), 3), QDateTime(QDate(2024, 2, 29), QTime(14, 37)));
    EXPECT_EQ(reply[9] & 15, 0x0A);
    EXPECT_EQ(reply[11], 255);
    EXPECT_EQ(link::readCount5(bytes(reply), 11), 1234);
    EXPECT_EQ(reply[17] & 15, 5);

    ASSERT_EQ(send(*line, Command::MainsOlder, reply), Result::Ok);
    EXPECT_EQ(reply[0], 2); // extra inputs fitted
    EXPECT_EQ(reply[1], 0x02);
    EXPECT_EQ(reply[26], 3);
    EXPECT_EQ(link::readStamp(bytes(reply), 2 + 16 + 1),
              QDateTime(QDate(2024, 2, 29), QTime(14, 37)));
}

TEST(Firmware, SensorStateInBothVersions)
{
    Rig rig;
    sim::UnitConfig cfg;
    sim::SensorInput s;
    s.inUse = true;
    s.value = -12.3;
    s.outOfBounds = 2;
    s.upperLimit = 8.5;
    s.lowerLimit = -25.0;
    s.upperEnabled = true;
    s.lowerEnabled = true;
    sim::SensorEvent dated;
    dated.type = 2;
    dated.value = -30.0;
    dated.at = QDateTime(QDate(2007, 12, 31), QTime(13, 45), Qt::UTC);
    dated.recipients = 0x13;
    sim::SensorEvent counted;
    counted.type = 4;
    counted.value = 0.5;
    counted.counter = 77;
    cfg.sensors = {sim::SensorInput{}, s};
    sim::Unit& unit = rig.bus.attach(1, cfg);
    auto line = rig.open();
    link::ReplyBuffer reply{};

    unit.config().sensors[1].events = {dated, counted};
    ASSERT_EQ(send(*line, Command::SensorState, reply, {1}), Result::Ok);
    const sim::FilePosition records = unit.recordsFile(1).position();
    EXPECT_FLOAT_EQ(link::readTenths(bytes(reply), 0), -12.3f);
    EXPECT_EQ(reply[2], 2);
    EXPECT_EQ(reply[28], 2);
    EXPECT_EQ(reply[4], 2);
    EXPECT_FLOAT_EQ(link::readTenths(bytes(reply), 5), -30.0f);
    EXPECT_EQ(link::readStamp(bytes(reply), 9), QDateTime(QDate(2007, 12, 31), QTime(13, 45)));
    EXPECT_EQ(reply[15] & 15, 3);
    EXPECT_EQ(reply[16], 4);
    EXPECT_EQ(reply[21], 255);
    EXPECT_EQ(link::readCount5(bytes(reply), 21), 77);
    EXPECT_EQ(link::readWord(bytes(reply), 29), records.bytesWritten);
    EXPECT_EQ(link::readWord(bytes(reply), 31), records.firstPage);
    EXPECT_EQ(link::readWord(bytes(reply), 33), records.lastPage);
    EXPECT_EQ(link::readLong(bytes(reply), 35), records.lastPageSerial);
    EXPECT_GT(records.lastPageSerial + records.bytesWritten, 1u); // history was logged

    ASSERT_EQ(send(*line, Command::SensorSettingsAndState, reply, {1}), Result::Ok);
    EXPECT_EQ(reply[0], 1);
    EXPECT_FLOAT_EQ(link::readTenths(bytes(reply), 5), -12.3f);
    EXPECT_EQ(reply[9], 2);
    EXPECT_EQ(reply[10], 1);
    EXPECT_EQ(reply[11], 1);
    EXPECT_FLOAT_EQ(link::readTenths(bytes(reply), 12), 8.5f);
    EXPECT_FLOAT_EQ(link::readTenths(bytes(reply), 16), -25.0f);
    EXPECT_EQ(reply[70], 2);
    EXPECT_EQ(reply[34 + 12], 4);
    EXPECT_EQ(link::readWord(bytes(reply), 90), records.firstPage);
    EXPECT_EQ(link::readLong(bytes(reply), 94), records.lastPageSerial);

    // An input that is not in use.
    ASSERT_EQ(send(*line, Command::SensorSettingsAndState, reply, {0}), Result::Ok);
    EXPECT_EQ(reply[0], 0);
}

TEST(Firmware, InputTypeCodesAndNotPoweredBits)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.model = "VELTRANO-1D";
    cfg.sensors.resize(20);
    for (int i = 10; i < 20; ++i)
        cfg.sensors[static_cast<std::size_t>(i)].typeCode = i % 6;
    cfg.sensors[3].typeCode = 4;
    cfg.sensors[0].notPowered = true;
    cfg.sensors[9].notPowered = true;
    cfg.sensors[19].notPowered = true;
    rig.bus.attach(1, cfg);
    auto line = rig.open();
    link::ReplyBuffer reply{};

    ASSERT_EQ(send(*line, Command::InputTypeCodes, reply), Result::Ok);
    EXPECT_EQ(reply[3], 4);
    EXPECT_EQ(reply[0], 2);
    EXPECT_EQ(reply[13], 13 % 6);
    ASSERT_EQ(send(*line, Command::UpperInputTypeCodes, reply), Result::Ok);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(reply[static_cast<std::size_t>(i)], (10 + i) % 6);
    ASSERT_EQ(send(*line, Command::InputTypeCode, reply, {5}), Result::Ok);
    EXPECT_EQ(reply[0], 15 % 6);
    ASSERT_EQ(send(*line, Command::NotPoweredBits, reply), Result::Ok);
    EXPECT_EQ(reply[0], 0x01);
    EXPECT_EQ(reply[1], 0x02);
    EXPECT_EQ(reply[2], 0x08);
}

TEST(Firmware, EightInputModelsReportEightInputs)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.model = "VELTRANO-2E";
    cfg.sensors.resize(12); // entries beyond the model's inputs are ignored
    cfg.sensors[5].typeCode = 5;
    cfg.sensors[10].typeCode = 3;
    rig.bus.attach(1, cfg);
    auto line = rig.open();
    link::ReplyBuffer reply{};

    ASSERT_EQ(send(*line, Command::InputTypeCodes, reply), Result::Ok);
    EXPECT_EQ(reply[5], 5);
    EXPECT_EQ(reply[8], 0);
    EXPECT_EQ(reply[10], 0);
    ASSERT_EQ(send(*line, Command::UpperInputTypeCodes, reply), Result::Ok);
    EXPECT_EQ(reply[1], 5); // inputs 5..8 from byte 0
    EXPECT_EQ(reply[4], 0);
}

TEST(Firmware, EventFilePointersAndHalfPages)
{
    Rig rig;
    sim::Unit& unit = rig.bus.attach(1, {});
    auto line = rig.open();
    link::ReplyBuffer reply{};

    ASSERT_EQ(send(*line, Command::EventFilePointers, reply), Result::Ok);
    const sim::FilePosition events = unit.eventFile().position();
    EXPECT_EQ(link::readWord(bytes(reply), 0), events.bytesWritten);
    EXPECT_EQ(link::readWord(bytes(reply), 2), events.firstPage);
    EXPECT_EQ(link::readWord(bytes(reply), 4), events.lastPage);
    EXPECT_EQ(link::readLong(bytes(reply), 6), events.lastPageSerial);
    EXPECT_GT(events.bytesWritten, 0); // two days of history

    ASSERT_EQ(send(*line, Command::ReadHalfPage, reply, {20, 0, 0, events.firstPage, 0}),
              Result::Ok);
    const auto half = unit.eventFile().memory().readHalf(events.firstPage, 0);
    ASSERT_TRUE(half);
    EXPECT_TRUE(std::equal(half->begin(), half->end(), reply.begin()));

    // The records file of input 1, second half of its first page.
    const sim::FilePosition records = unit.recordsFile(0).position();
    ASSERT_EQ(send(*line, Command::ReadHalfPage, reply, {0, 8, 1, records.firstPage, 0}),
              Result::Ok);
    const auto second = unit.recordsFile(0).memory().readHalf(records.firstPage, 264);
    EXPECT_TRUE(std::equal(second->begin(), second->end(), reply.begin()));

    // A page outside the ring reads as erased memory.
    ASSERT_EQ(send(*line, Command::ReadHalfPage, reply, {20, 0, 0, 200, 0}), Result::Ok);
    EXPECT_EQ(reply[0], 0xFF);
    EXPECT_EQ(reply[263], 0xFF);
}

TEST(Firmware, BadBlockXorCorruptsOneBlockOfTheHalfPage)
{
    Rig rig;
    sim::Unit& unit = rig.bus.attach(1, {});
    unit.setFault(sim::Fault::BadBlockXor, 1);
    auto line = rig.open();
    link::ReplyBuffer reply{};
    const int page = unit.eventFile().position().firstPage;

    ASSERT_EQ(send(*line, Command::ReadHalfPage, reply, {20, 0, 0, page, 0}), Result::Ok);
    int bad = 0;
    for (int b = 0; b < 6; ++b) {
        const int base = 44 * b;
        if (link::xorOf(reply, base, base + 43) != reply[static_cast<std::size_t>(base + 43)])
            ++bad;
    }
    EXPECT_EQ(bad, 1);
    ASSERT_EQ(send(*line, Command::ReadHalfPage, reply, {20, 0, 0, page, 0}), Result::Ok);
    for (int b = 0; b < 6; ++b) {
        const int base = 44 * b;
        EXPECT_EQ(link::xorOf(reply, base, base + 43), reply[static_cast<std::size_t>(base + 43)]);
    }
}

TEST(Firmware, MemoryFillsAsVirtualTimePasses)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.loggingMinutes = 10;
    cfg.historyDays = 0;
    sim::Unit& unit = rig.bus.attach(1, cfg);
    auto line = rig.open();
    link::ReplyBuffer reply{};
    const auto written = [](const sim::FilePosition& p) {
        return std::int64_t(p.lastPageSerial) * 528 + p.bytesWritten;
    };

    ASSERT_EQ(send(*line, Command::SensorState, reply, {0}), Result::Ok);
    const std::int64_t before = written(unit.recordsFile(0).position());
    const std::int64_t eventsBefore = written(unit.eventFile().position());
    rig.clock.advance(3LL * 24 * 3600 * 1000);
    // Nothing is written until the unit is spoken to.
    EXPECT_EQ(written(unit.recordsFile(0).position()), before);

    ASSERT_EQ(send(*line, Command::SensorState, reply, {0}), Result::Ok);
    const std::int64_t after = written(unit.recordsFile(0).position());
    EXPECT_GT(after, before + 400 * 2); // 432 samples of 2 bytes, plus block headers
    EXPECT_EQ(link::readLong(bytes(reply), 35), unit.recordsFile(0).position().lastPageSerial);
    EXPECT_GT(written(unit.eventFile().position()), eventsBefore);
    // An input that is not in use logs nothing.
    EXPECT_EQ(written(unit.recordsFile(5).position()), 528);
}

TEST(Firmware, LiveModelChangeKeepsInsideTheUnitsMemory)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.model = "VELTRANO-2D"; // 8 inputs, 8 records files
    sim::Unit& unit = rig.bus.attach(1, cfg);
    auto line = rig.open();
    link::ReplyBuffer reply{};

    unit.config().model = "VELTRANO-1D";
    unit.config().sensors.assign(20, sim::SensorInput{});
    unit.config().sensors[15].inUse = true;
    rig.clock.advance(3600 * 1000);
    ASSERT_EQ(send(*line, Command::SensorState, reply, {15}), Result::Ok);
    EXPECT_EQ(link::readLong(bytes(reply), 35), 0); // no records file behind input 16
    ASSERT_EQ(send(*line, Command::ReadHalfPage, reply, {15, 0, 0, 0, 0}), Result::Ok);
    EXPECT_EQ(reply[0], 0xFF);
}

struct TerminalCase {
    const char* model;
    link::Command command;
    const char* code;
    int answer;
};

class TerminalRequests : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalRequests, AnswerByTheCode)
{
    const TerminalCase c = GetParam();
    Rig rig;
    sim::UnitConfig cfg;
    cfg.model = c.model;
    cfg.securityCode = "24680";
    sim::Unit& unit = rig.bus.attach(1, cfg);
    auto line = rig.open();
    link::ReplyBuffer reply{};

    ASSERT_EQ(sendWithCode(*line, c.command, c.code, reply, {7, 3}), Result::Ok);
    EXPECT_EQ(reply[0], c.answer);
    EXPECT_EQ(reply[1], c.answer);
    ASSERT_EQ(unit.terminalCommands().size(), 1u);
    EXPECT_EQ(unit.terminalCommands()[0].command, link::code(c.command));
    EXPECT_EQ(unit.terminalCommands()[0].code, c.code);
    EXPECT_EQ(unit.terminalCommands()[0].byte10, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, TerminalRequests,
    ::testing::Values(TerminalCase{"VELTRANO-1C", Command::TerminalRequestNewer, "24680", 255},
                      TerminalCase{"VELTRANO-1C", Command::TerminalRequestNewer, "2468", 0},
                      TerminalCase{"VELTRANO-1", Command::TerminalRequestOlder, "24680", 255},
                      TerminalCase{"VELTRANO-1", Command::TerminalRequestOlder, "11111111", 0},
                      TerminalCase{"VELTRANO-2D", Command::TerminalRequest, "24680", 255},
                      TerminalCase{"VELTRANO-2D", Command::TerminalRequest, "", 0}));

TEST(Firmware, TerminalAnswerCanBeForced)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.terminalAnswer = 7;
    rig.bus.attach(1, cfg);
    auto line = rig.open();
    link::ReplyBuffer reply{};
    ASSERT_EQ(sendWithCode(*line, Command::TerminalRequestNewer, "1234", reply, {1}), Result::Ok);
    EXPECT_EQ(reply[0], 7);
}

TEST(Firmware, SettingsBlockReadNeedsTheSecurityCode)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.securityCode = "5555";
    sim::Unit& unit = rig.bus.attach(1, cfg);
    auto line = rig.open();
    link::ReplyBuffer reply{};

    ASSERT_EQ(sendWithCode(*line, Command::ReadSettingsBlock, "5555", reply, {0, 3}),
              Result::Ok); // block 3
    EXPECT_GE(reply[0], 2);
    const sim::SettingsImage& image = unit.settings().image();
    EXPECT_TRUE(std::equal(image.begin() + 768, image.begin() + 1024, reply.begin() + 1));

    ASSERT_EQ(sendWithCode(*line, Command::ReadSettingsBlock, "5556", reply, {0, 0}), Result::Ok);
    EXPECT_EQ(reply[0], 0);
    ASSERT_EQ(sendWithCode(*line, Command::ReadSettingsBlock, "5555", reply, {0x80, 0}),
              Result::Ok); // not a block start
    EXPECT_EQ(reply[0], 1);
}

TEST(Firmware, SettingsBlockCarriesTheUnitsConfiguration)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.location = 42;
    cfg.securityCode = "87654321";
    sim::Unit& unit = rig.bus.attach(1, cfg);
    const sim::SettingsImage& image = unit.settings().image();
    const sim::LayoutOffsets& o = sim::offsetsOf(sim::SettingsLayout::TwentyInputs);
    EXPECT_EQ(image[static_cast<std::size_t>(o.systemNumber)], 42);
    EXPECT_EQ(unit.settings().securityCode(), "87654321");
    EXPECT_EQ(image[static_cast<std::size_t>(o.inputRecords)] & 1, 1);          // input 1 in use
    EXPECT_EQ(image[static_cast<std::size_t>(o.inputRecords + 21 * 2)] & 1, 0); // input 3 not
    EXPECT_NE(image[static_cast<std::size_t>(o.pointNames)], 0);                // named
    EXPECT_TRUE(sim::settingsConsistent(image, sim::SettingsLayout::TwentyInputs));
}

// Streams `image` as the settings write does: "*", the scrambled records, each
// acknowledged, then the end record. Returns the acknowledgements that came.
int streamSettings(link::SerialLine& line, const sim::SettingsImage& image)
{
    const auto sendText = [&line](const QString& text) {
        QByteArray scrambled;
        for (const QChar c : text)
            scrambled += sim::scrambleChar(c.toLatin1());
        line.write({reinterpret_cast<const std::uint8_t*>(scrambled.constData()),
                    static_cast<std::size_t>(scrambled.size())});
        if (!line.waitForBytes(1, 5000))
            return false;
        bool acked = false;
        while (line.bytesWaiting() > 0) {
            const std::uint8_t b = line.readByte();
            acked = acked || b == '~' || b == '@';
        }
        return acked;
    };
    line.writeByte('*');
    int acks = 0;
    for (int address = 0; address < sim::kSettingsBytes; address += 16)
        acks += sendText(sim::settingsRecord(image, address)) ? 1 : 0;
    acks += sendText(QString::fromLatin1(sim::kSettingsEndRecord)) ? 1 : 0;
    return acks;
}

void putSingle(sim::SettingsImage& image, int offset, float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        image[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
}

TEST(Firmware, SettingsWriteAtTheFastSpeedThenClockAndCheck)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.baud = 57600;
    cfg.securityCode = "1357";
    sim::Unit& unit = rig.bus.attach(1, cfg);
    auto line = rig.open(1, 57600);
    link::ReplyBuffer reply{};

    ASSERT_EQ(sendWithCode(*line, Command::StartSettingsWrite, "1358", reply), Result::Ok);
    EXPECT_EQ(reply[0], 0); // wrong code
    ASSERT_EQ(sendWithCode(*line, Command::StartSettingsWrite, "1357", reply), Result::Ok);
    EXPECT_EQ(reply[0], 255); // switch to 115200 and ask again
    EXPECT_EQ(unit.listeningBaud(), 115200);
    link::commDelay(*line, 2000);
    ASSERT_TRUE(line->setBaudRate(115200));
    ASSERT_EQ(sendWithCode(*line, Command::StartSettingsWrite, "1357", reply), Result::Ok);
    EXPECT_NE(reply[0], 0);
    EXPECT_NE(reply[0], 255);

    const sim::LayoutOffsets& o = sim::offsetsOf(sim::SettingsLayout::TwentyInputs);
    sim::SettingsImage image = unit.settings().image();
    image[static_cast<std::size_t>(o.systemNumber)] = 99;
    const int input3 = o.inputRecords + 21 * 2;
    image[static_cast<std::size_t>(input3)] |= 0x07; // in use, both limits
    putSingle(image, input3 + 1, 41.5f);
    putSingle(image, input3 + 5, -3.0f);
    sim::sealSettings(image, sim::SettingsLayout::TwentyInputs);
    EXPECT_EQ(streamSettings(*line, image), 257);

    link::commDelay(*line, 2000);
    ASSERT_TRUE(line->setBaudRate(57600));
    EXPECT_EQ(unit.listeningBaud(), 57600);
    // 14:37 on 29 February 2008.
    ASSERT_EQ(sendWithCode(*line, Command::SetClock, "1357", reply, {116, 189, 2, 8}), Result::Ok);
    ASSERT_EQ(send(*line, Command::Status, reply), Result::Ok);
    EXPECT_FALSE(link::testBit(reply[1], 1));
    EXPECT_EQ(link::readStamp(bytes(reply), 9), QDateTime(QDate(2008, 2, 29), QTime(14, 37)));

    // The stored block is the unit's configuration now.
    ASSERT_EQ(send(*line, Command::Identify, reply), Result::Ok);
    EXPECT_EQ(reply[32], 99);
    ASSERT_EQ(send(*line, Command::SensorSettingsAndState, reply, {2}), Result::Ok);
    EXPECT_EQ(reply[0], 1);
    EXPECT_EQ(reply[10], 1);
    EXPECT_EQ(reply[11], 1);
    EXPECT_FLOAT_EQ(link::readTenths(bytes(reply), 12), 41.5f);
    EXPECT_FLOAT_EQ(link::readTenths(bytes(reply), 16), -3.0f);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), unit.settings().image().begin()));
}

TEST(Firmware, FailedSettingsStoreShowsInTheStatusAndChangesNothing)
{
    Rig rig;
    sim::Unit& unit = rig.bus.attach(1, {});
    unit.settings().setStoreFailure(true);
    auto line = rig.open();
    link::ReplyBuffer reply{};

    ASSERT_EQ(sendWithCode(*line, Command::StartSettingsWrite, "1234", reply), Result::Ok);
    ASSERT_NE(reply[0], 0);
    ASSERT_NE(reply[0], 255); // already at 115200
    sim::SettingsImage image = unit.settings().image();
    const int systemNumber = sim::offsetsOf(sim::SettingsLayout::TwentyInputs).systemNumber;
    image[static_cast<std::size_t>(systemNumber)] = 9;
    sim::sealSettings(image, sim::SettingsLayout::TwentyInputs);
    streamSettings(*line, image);

    ASSERT_EQ(send(*line, Command::Status, reply), Result::Ok);
    EXPECT_TRUE(link::testBit(reply[1], 1));
    ASSERT_EQ(send(*line, Command::Identify, reply), Result::Ok);
    EXPECT_EQ(reply[32], 1);
}

TEST(Firmware, AbandonedProgrammingReturnsToFrames)
{
    Rig rig;
    sim::UnitConfig cfg;
    cfg.baud = 38400;
    sim::Unit& unit = rig.bus.attach(1, cfg);
    auto line = rig.open(1, 38400);
    link::ReplyBuffer reply{};

    ASSERT_EQ(sendWithCode(*line, Command::StartSettingsWrite, "1234", reply), Result::Ok);
    EXPECT_EQ(reply[0], 255);
    // The server never asks again at 115200: after a while the unit listens at its own speed.
    link::commDelay(*line, 15000);
    EXPECT_EQ(send(*line, Command::Identify, reply), Result::Ok);
    EXPECT_EQ(unit.listeningBaud(), 38400);
}

} // namespace
