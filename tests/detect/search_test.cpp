// The port walk and the reading of each unit, against simulated units in virtual
// time: a port with nothing on it costs the identification time limit at each speed
// and no real time.

#include "detect/search.h"

#include "link/commands.h"
#include "link/send_command.h"
#include "sim/bus.h"
#include "sim/unit.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using link::Command;

// Every status the walk shows, in order.
struct StatusTrail final : face::StatusLine {
    // Appends each status to `seen`, so a test can check the walk's statuses by order, first, last
    // and count.
    void setStatus(const QString& text) override { seen << text; }
    QStringList seen;
};

// Defaults to 115200, the first speed the walk tries at each port, so a unit answers on its first
// attempt unless a test gives another speed.
sim::UnitConfig config(const char* serial, const char* model, const char* softver,
                       int baud = 115200)
{
    sim::UnitConfig cfg;
    cfg.serial = QString::fromLatin1(serial);
    cfg.model = QString::fromLatin1(model);
    cfg.softver = QString::fromLatin1(softver);
    cfg.baud = baud;
    return cfg;
}

// Only checks that the unit got the command's code at some point; how often and in what order are
// not checked.
bool received(sim::Unit& unit, Command command)
{
    const std::vector<int> got = unit.commandsReceived();
    return std::find(got.begin(), got.end(), link::code(command)) != got.end();
}

class Walk : public ::testing::Test {
  protected:
    // The stop callback always returns false, so every walk here runs until the walk itself
    // decides to end.
    std::vector<detect::DetectedUnit> walk()
    {
        return detect::walkPorts(bus, trail, [] { return false; });
    }

    link::VirtualClock clock;
    // `bus` takes `clock`, and members are built in the order they are declared, so `clock` must
    // stay above `bus`.
    sim::Bus bus{clock};
    StatusTrail trail;
};

TEST_F(Walk, UnitAnsweringOnlyAt57600IsListedWithThatSpeedAfterTwoFailedAttempts)
{
    bus.attach(3, config("A3000003", "VELTRANO-1C", "1.22", 57600));
    const std::int64_t start = clock.nowMs();

    const auto units = walk();

    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].unit.commPort, 3);
    EXPECT_EQ(units[0].unit.baudRate, 57600);
    // Missing ports are left at once, at their first speed; COM3 is tried at 115200 and
    // 76800 in vain (the identification time limit each), then answers at 57600.
    const QStringList expected = {detect::attemptStatus(2, 115200),
                                  detect::attemptStatus(3, 115200), detect::attemptStatus(3, 76800),
                                  detect::attemptStatus(3, 57600),
                                  detect::attemptStatus(4, 115200)};
    // COM1's status always comes before COM2's, so COM2's index is at least 1.
    const auto from = trail.seen.indexOf(expected[0]);
    ASSERT_GE(from, 1);
    EXPECT_EQ(trail.seen.mid(from, expected.size()), expected);
    EXPECT_EQ(trail.seen.first(), detect::attemptStatus(1, 115200));
    EXPECT_EQ(trail.seen.last(), detect::attemptStatus(20, 115200));
    // There are 20 ports, each with one status, but COM3 shows three (115200, 76800, 57600)
    // instead of one: 19 + 3 = 22.
    EXPECT_EQ(trail.seen.size(), 22);
    const std::int64_t spent = clock.nowMs() - start;
    // Each of the two failed speeds at COM3 costs the identification time limit. Empty ports cost
    // nothing, and the attempt that answers costs less than one limit, so the total falls between
    // two and three limits.
    EXPECT_GE(spent, 2 * link::limits::kAckMs);
    EXPECT_LT(spent, 3 * link::limits::kAckMs);
}

TEST_F(Walk, TenUnitsEndTheWalk)
{
    // Serial numbers are zero-padded to two digits: COM3 gives "A1000003" and COM11 gives
    // "A1000011".
    for (int com = 1; com <= 11; ++com)
        bus.attach(
            com,
            config(QStringLiteral("A10000%1").arg(com, 2, 10, QChar(u'0')).toLatin1().constData(),
                   "VELTRANO-2D", "1.30"));

    const auto units = walk();

    ASSERT_EQ(units.size(), 10u);
    EXPECT_EQ(units.back().unit.commPort, 10);
    // The walk stops after the tenth unit, so the unit at COM11 never received any command.
    EXPECT_TRUE(bus.unit(11)->commandsReceived().empty());
    EXPECT_EQ(trail.seen.last(), detect::attemptStatus(10, 115200));
}

TEST_F(Walk, UnitFailingALaterCommandIsLeftOutAndTheNextPortTried)
{
    // The unit identifies normally but gives no answer to SensorSettingsAndState, so it fails
    // partway through being read.
    bus.attach(1, config("A1000001", "VELTRANO-1C", "1.22"))
        .setFault(sim::Fault::NoAnswer, -1, link::code(Command::SensorSettingsAndState));
    bus.attach(2, config("A2000002", "VELTRANO-1C", "1.22"));

    const auto units = walk();

    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].unit.serialNumber, QStringLiteral("A2000002"));
    // COM1 shows only its 115200 status. A unit that identified and then failed is not tried again
    // at lower speeds.
    EXPECT_EQ(trail.seen.mid(0, 2),
              (QStringList{detect::attemptStatus(1, 115200), detect::attemptStatus(2, 115200)}));
}

struct ModelCase {
    const char* name;
    const char* serial;
    const char* softver;
    const char* simModel; // what the simulated unit is
    const char* listed;   // what the search lists it as
};

class ModelDeduction : public Walk, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelDeduction, UnitRefusingModelNameGetsItsModelFromVersionAndSerial)
{
    const ModelCase& c = GetParam();
    sim::Unit& unit = bus.attach(1, config(c.serial, c.simModel, c.softver));
    // The test is only meaningful if the simulated unit refuses ModelName. Otherwise it would
    // check the reported name instead of the name worked out from the version and serial.
    ASSERT_FALSE(unit.commandSupported(link::code(Command::ModelName)));

    const auto units = walk();

    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].unit.model, QString::fromLatin1(c.listed));
    // Every listed case is a 1-series model and comes out with 20 temperature inputs and 4 mains
    // inputs.
    EXPECT_EQ(units[0].sensors.size(), 20u);
    EXPECT_EQ(units[0].powerInputs.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelDeduction,
    ::testing::Values(ModelCase{"version118", "A1180001", "1.18", "VELTRANO-1C", "VELTRANO-1C"},
                      ModelCase{"serialB", "B1050001", "1.05", "VELTRANO-1B", "VELTRANO-1B"},
                      ModelCase{"serialA", "A1050001", "1.05", "VELTRANO-1A", "VELTRANO-1A"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Walk, OneAUnitHasTwentyTemperatureInputsAndFourMainsInputsWithoutATypeCommand)
{
    sim::UnitConfig cfg = config("A1050001", "VELTRANO-1A", "1.05");
    cfg.extraMains = 1;
    sim::Unit& unit = bus.attach(1, cfg);

    const auto units = walk();

    ASSERT_EQ(units.size(), 1u);
    const detect::DetectedUnit& u = units[0];
    ASSERT_EQ(u.sensors.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(u.sensors[i].number, i + 1);
        // Every input is listed as type 0 even though no type was read from the unit.
        EXPECT_EQ(u.sensors[i].type, 0) << i;
    }
    // None of the three type commands may reach a 1A unit.
    for (const Command c :
         {Command::InputTypeCode, Command::UpperInputTypeCodes, Command::InputTypeCodes})
        EXPECT_FALSE(received(unit, c)) << int(link::code(c));
    // One more mains input fitted: inputs 1 and 2 in use, 3 and 4 not.
    ASSERT_EQ(u.powerInputs.size(), 4u);
    const std::vector<int> used = {u.powerInputs[0].used, u.powerInputs[1].used,
                                   u.powerInputs[2].used, u.powerInputs[3].used};
    EXPECT_EQ(used, (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(u.powerInputs[3].number, 4);
}

TEST_F(Walk, TwoDUnitReadsEightInputsWithTheirTypesLimitsAndUse)
{
    // A 2D unit at a lower speed with a location and hardware version set, so the identity fields
    // can be checked one by one.
    sim::UnitConfig cfg = config("B2000002", "VELTRANO-2D", "1.30", 57600);
    cfg.location = 7;
    cfg.hardver = QStringLiteral("2.1");
    cfg.sensors.resize(8);
    cfg.sensors[0].inUse = true;
    cfg.sensors[0].typeCode = 4;
    cfg.sensors[1].inUse = true;
    cfg.sensors[1].upperLimit = -12.5;
    cfg.sensors[1].lowerLimit = -30.0;
    cfg.sensors[1].lowerEnabled = true;
    cfg.sensors[4].typeCode = 1;
    cfg.sensors[5].typeCode = 5;
    cfg.sensors[6].typeCode = 0;
    sim::Unit& unit = bus.attach(2, cfg);

    const auto units = walk();

    ASSERT_EQ(units.size(), 1u);
    const detect::DetectedUnit& u = units[0];
    EXPECT_EQ(u.unit.serialNumber, QStringLiteral("B2000002"));
    EXPECT_EQ(u.unit.model, QStringLiteral("VELTRANO-2D"));
    EXPECT_EQ(u.unit.softwareVersion, QStringLiteral("1.30"));
    EXPECT_EQ(u.unit.hardwareVersion, QStringLiteral("2.1"));
    EXPECT_EQ(u.unit.locationNumber, 7);
    EXPECT_EQ(u.unit.baudRate, 57600);
    EXPECT_TRUE(u.unit.used);
    EXPECT_TRUE(u.unit.name.isEmpty());
    EXPECT_EQ(u.unit.online, 0);
    EXPECT_TRUE(received(unit, Command::InputTypeCodes));

    ASSERT_EQ(u.sensors.size(), 8u);
    std::vector<int> types;
    std::vector<int> used;
    for (const auto& s : u.sensors) {
        types.push_back(s.type);
        used.push_back(s.used);
    }
    // The expected types follow from the type codes: code 4 gives 2, code 1 gives 1, code 5 gives
    // 3, and code 0 or no code gives 0.
    EXPECT_EQ(types, (std::vector<int>{2, 0, 0, 0, 1, 3, 0, 0}));
    // Only the two inputs configured as in use come back as used.
    EXPECT_EQ(used, (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(u.sensors[1].maxLimit, -12.5);
    EXPECT_DOUBLE_EQ(u.sensors[1].minLimit, -30.0);
    EXPECT_TRUE(u.sensors[1].maxLimitUsed);
    EXPECT_TRUE(u.sensors[1].minLimitUsed);
    // Input 0's config sets no limit, so the 30.0 upper limit and the unused lower limit come from
    // the defaults of the simulated input.
    EXPECT_DOUBLE_EQ(u.sensors[0].maxLimit, 30.0);
    EXPECT_FALSE(u.sensors[0].minLimitUsed);

    // A 2D unit lists two mains inputs, of which only the first is in use.
    ASSERT_EQ(u.powerInputs.size(), 2u);
    EXPECT_EQ(u.powerInputs[0].used, 1);
    EXPECT_EQ(u.powerInputs[1].used, 0);
}

struct TypeCase {
    const char* name;
    const char* serial;
    const char* model;
    const char* softver;
    Command asked;
};

class TypeCodes : public Walk, public ::testing::WithParamInterface<TypeCase> {};

// The lower half of an older unit is taken as digital temperature inputs whatever
// the unit holds; the upper half comes from the unit.
TEST_P(TypeCodes, OlderUnitsGiveTheUpperHalf)
{
    const TypeCase& c = GetParam();
    sim::UnitConfig cfg = config(c.serial, c.model, c.softver);
    cfg.sensors.resize(20);
    cfg.sensors[2].typeCode = 4;  // digital, lower half: not asked
    cfg.sensors[12].typeCode = 3; // contact
    cfg.sensors[19].typeCode = 5; // pressure
    sim::Unit& unit = bus.attach(1, cfg);

    const auto units = walk();

    ASSERT_EQ(units.size(), 1u);
    const auto& sensors = units[0].sensors;
    ASSERT_EQ(sensors.size(), 20u);
    // Input 2 holds type code 4, which gives type 2 on a 2D unit. Here it is still 0, because the
    // lower half of an older unit is taken as digital temperature whatever the unit holds.
    EXPECT_EQ(sensors[2].type, 0);
    EXPECT_EQ(sensors[12].type, 2);
    EXPECT_EQ(sensors[19].type, 3);
    // Input 10 is the first of the upper half (inputs 10 to 19 of 20). It holds no type code, so
    // it comes back as 0.
    EXPECT_EQ(sensors[10].type, 0);
    // Each case checks its own command: the 1B unit is asked InputTypeCode, and the older 1C unit
    // is asked UpperInputTypeCodes.
    EXPECT_TRUE(received(unit, c.asked));
}

INSTANTIATE_TEST_SUITE_P(Cases, TypeCodes,
                         ::testing::Values(TypeCase{"oneB", "B1050001", "VELTRANO-1B", "1.05",
                                                    Command::InputTypeCode},
                                           TypeCase{"olderOneC", "A1180001", "VELTRANO-1C", "1.18",
                                                    Command::UpperInputTypeCodes}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
