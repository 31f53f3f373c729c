#include "polling/sensors_step.h"

#include "support/live_rows.h"
#include "support/test_backend.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using testsupport::addSensor;
using testsupport::Rig;
using testsupport::rowsOf;

const QString kUnit = QStringLiteral("A1000001");

constexpr char kEvents[] =
    "SELECT SeE_Sensornumber, SeE_Eventnumber, SeE_Eventtype, SeE_Recordedvalue, "
    "SeE_BeforeCounter, SeE_Recordeddatetime, SeE_Recipients FROM Sensors_Events "
    "WHERE SeE_SyI_Serialnumber = ? ORDER BY SeE_Sensornumber, SeE_Eventnumber";
constexpr char kConditions[] =
    "SELECT SeCC_Sensornumber, SeCC_Currvalue, SeCC_Outofbounds, SeCC_Notpowered, "
    "SeCC_Firstpage, SeCC_Lastpage, SeCC_Pagebyteswritten, SeCC_Lastpagesn "
    "FROM Sensors_Current_Condition WHERE SeCC_SyI_Serialnumber = ? ORDER BY SeCC_Sensornumber";
constexpr char kNotPowered[] = "SELECT SeCC_Notpowered FROM Sensors_Current_Condition "
                               "WHERE SeCC_SyI_Serialnumber = ? ORDER BY SeCC_Sensornumber";

const QDateTime kMorning(QDate(2024, 3, 1), QTime(10, 15));

// Sensors 1 and 2 in use, sensor 1 with three events (dated, counted, dated); sensor 3
// is fitted but not in use.
sim::Unit& unitWithSensors(Rig& r, const QString& softver)
{
    sim::UnitConfig cfg = testsupport::unitConfig(kUnit);
    cfg.softver = softver;
    cfg.sensors.resize(3);
    cfg.sensors[0].inUse = true;
    cfg.sensors[0].value = 21.3;
    cfg.sensors[0].outOfBounds = 1;
    cfg.sensors[0].events = {{1, 31.2, kMorning, 0, 3},
                             {2, -5.5, QDateTime(), 40, 0x1F},
                             {1, 30.1, kMorning.addDays(1), 0, 1}};
    cfg.sensors[1].inUse = true;
    cfg.sensors[1].value = -4.5;
    cfg.sensors[1].notPowered = true;
    sim::Unit& unit = testsupport::addUnitWith(r, 1, cfg);
    addSensor(r.t.db, kUnit, 1, true, 0, 0);
    addSensor(r.t.db, kUnit, 2, true, 0, 0);
    addSensor(r.t.db, kUnit, 3, false, 0, 0);
    return unit;
}

QString conditionRow(int sensor, const char* state, const sim::FilePosition& p)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(sensor)
        .arg(QLatin1String(state))
        .arg(p.firstPage)
        .arg(p.lastPage)
        .arg(p.bytesWritten)
        .arg(p.lastPageSerial);
}

struct VersionCase {
    const char* name;
    const char* softver;
    link::Command command;
    QStringList events;
};

class SensorsByVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SensorsByVersion, StateRecordsPointersAndEventsOfSensorsInUse)
{
    const VersionCase& c = GetParam();
    Rig r;
    sim::Unit& unit = unitWithSensors(r, QString::fromLatin1(c.softver));
    r.engine.connect();

    ASSERT_GT(unit.recordsFile(0).position().lastPageSerial, 0u);
    EXPECT_EQ(rowsOf(r.t.db, kConditions, kUnit),
              QStringList({conditionRow(1, "21.3|1|0", unit.recordsFile(0).position()),
                           conditionRow(2, "-4.5|0|1", unit.recordsFile(1).position())}));
    EXPECT_EQ(rowsOf(r.t.db, kEvents, kUnit), c.events);
    EXPECT_EQ(testsupport::commandsSent(unit, c.command), 2);
    EXPECT_EQ(r.online(kUnit), int(face::Online::Yes));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, SensorsByVersion,
    ::testing::Values(
        // The newer reply has room for two events, the older one for three.
        VersionCase{"newer",
                    "1.22",
                    link::Command::SensorState,
                    {"1|1|1|31.2|NULL|2024-03-01 10:15:00|3", "1|2|2|-5.5|40|NULL|15"}},
        VersionCase{"older",
                    "1.21",
                    link::Command::SensorSettingsAndState,
                    {"1|1|1|31.2|NULL|2024-03-01 10:15:00|3", "1|2|2|-5.5|40|NULL|15",
                     "1|3|1|30.1|NULL|2024-03-02 10:15:00|1"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SensorsStep, ShrinkingListKeepsExactlyWhatTheUnitStillHas)
{
    Rig r;
    sim::Unit& unit = unitWithSensors(r, QStringLiteral("1.21"));
    r.engine.connect();
    ASSERT_EQ(rowsOf(r.t.db, kEvents, kUnit).size(), 3);

    unit.config().sensors[0].events.resize(1);
    r.nextCycle();
    EXPECT_EQ(rowsOf(r.t.db, kEvents, kUnit),
              QStringList({"1|1|1|31.2|NULL|2024-03-01 10:15:00|3"}));

    unit.config().sensors[0].events.clear();
    r.nextCycle();
    EXPECT_TRUE(rowsOf(r.t.db, kEvents, kUnit).isEmpty());
}

struct PowerCase {
    const char* name;
    const char* model;
    std::vector<int> sensors; // in use
    int unpoweredInUnit;      // the sensor the unit reports without supply
    std::uint8_t mainsFaults; // bit 0: mains input 1 failed
    QStringList expected;     // SeCC_Notpowered of the sensors, in order
    int bitsAsked;            // NotPoweredBits sent
};

class NotPowered : public ::testing::TestWithParam<PowerCase> {};

TEST_P(NotPowered, FlagsByModel)
{
    const PowerCase& c = GetParam();
    Rig r;
    sim::UnitConfig cfg = testsupport::unitConfig(kUnit);
    cfg.model = QString::fromLatin1(c.model);
    cfg.sensors.resize(static_cast<std::size_t>(link::sensorCount(cfg.model)));
    cfg.sensors[static_cast<std::size_t>(c.unpoweredInUnit - 1)].notPowered = true;
    cfg.mainsFaults = c.mainsFaults;
    sim::Unit& unit = testsupport::addUnitWith(r, 1, cfg);
    testsupport::addMainsInput(r.t.db, kUnit, 1, true);
    for (const int s : c.sensors)
        addSensor(r.t.db, kUnit, s, true, 0, 0);

    r.engine.connect();

    EXPECT_EQ(rowsOf(r.t.db, kNotPowered, kUnit), c.expected);
    EXPECT_EQ(testsupport::commandsSent(unit, link::Command::NotPoweredBits), c.bitsAsked);
    EXPECT_EQ(r.online(kUnit), int(face::Online::Yes));
}

INSTANTIATE_TEST_SUITE_P(
    Models, NotPowered,
    ::testing::Values(
        PowerCase{"bitsOfTwentyInputs", "VELTRANO-1C", {1, 17, 20}, 20, 0, {"0", "0", "1"}, 1},
        PowerCase{"bitsOfEightInputs", "VELTRANO-2E", {1, 8}, 8, 0, {"0", "1"}, 1},
        // The upper half of the inputs is fed from mains input 1.
        PowerCase{"upperHalfOnMainsFault", "VELTRANO-1B", {10, 11}, 1, 0x01, {"0", "1"}, 0},
        PowerCase{"upperHalfPowered", "VELTRANO-1B", {10, 11}, 11, 0x02, {"0", "0"}, 0},
        PowerCase{"never", "VELTRANO-2", {1, 5}, 5, 0x01, {"0", "0"}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SensorsStep, UnitWithoutSensorInUseIsNotAsked)
{
    Rig r;
    sim::Unit& unit = r.addUnit(1, kUnit);
    addSensor(r.t.db, kUnit, 1, false, 0, 0);
    r.engine.connect();
    EXPECT_EQ(testsupport::commandsSent(unit, link::Command::NotPoweredBits), 0);
    EXPECT_EQ(testsupport::commandsSent(unit, link::Command::SensorState), 0);
    EXPECT_EQ(r.online(kUnit), int(face::Online::Yes));
}

struct FailureCase {
    const char* name;
    link::Command failing;
    sim::Fault fault;
    int expectedStatus;
};

class SensorsFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SensorsFailure, EndsTheVisitWithoutRows)
{
    const FailureCase& c = GetParam();
    Rig r;
    sim::Unit& unit = unitWithSensors(r, QStringLiteral("1.22"));
    unit.setFault(c.fault, -1, link::code(c.failing));
    r.engine.connect();
    EXPECT_EQ(r.online(kUnit), c.expectedStatus);
    EXPECT_TRUE(rowsOf(r.t.db, kConditions, kUnit).isEmpty());
    EXPECT_TRUE(rowsOf(r.t.db, kEvents, kUnit).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, SensorsFailure,
    ::testing::Values(FailureCase{"bitsSilent", link::Command::NotPoweredBits, sim::Fault::NoAnswer,
                                  int(face::Online::No)},
                      FailureCase{"stateProgramming", link::Command::SensorState,
                                  sim::Fault::Programming, int(face::Online::Programming)},
                      FailureCase{"stateShort", link::Command::SensorState, sim::Fault::ShortReply,
                                  int(face::Online::No)}),
    [](const auto& p) { return std::string(p.param.name); });

// Sensor 2 does not answer after sensor 1 did: sensor 1's condition and events are
// stored all the same, sensor 2's not, and the unit is off line.
TEST(SensorsStep, WhatWasReadBeforeASensorFailedIsStored)
{
    Rig r;
    sim::Unit& unit = unitWithSensors(r, QStringLiteral("1.22"));
    r.bus.setWaitHook([&unit] {
        if (testsupport::commandsSent(unit, link::Command::SensorState) == 1)
            unit.setFault(sim::Fault::NoAnswer, -1, link::code(link::Command::SensorState));
    });
    r.engine.connect();
    EXPECT_EQ(r.online(kUnit), int(face::Online::No));
    EXPECT_EQ(rowsOf(r.t.db, kConditions, kUnit),
              QStringList({conditionRow(1, "21.3|1|0", unit.recordsFile(0).position())}));
    const QStringList events = rowsOf(r.t.db, kEvents, kUnit);
    EXPECT_FALSE(events.isEmpty());
    EXPECT_EQ(events.filter(QRegularExpression(QStringLiteral("^1\\|"))), events);
}

// Across a network each round trip to the database counts: the live rows of every
// sensor go in one, however many sensors (the sensors in use came with the visit).
TEST(SensorsStep, TakesOneRoundTripToTheDatabaseWhateverItsSensors)
{
    if (!testsupport::onPostgres())
        GTEST_SKIP() << "round trips are those of PostgreSQL";
    Rig r;
    (void)unitWithSensors(r, QStringLiteral("1.22"));
    std::int64_t trips = -1;
    r.poller.setSteps({{QStringLiteral("sensors"), [&trips](polling::VisitContext& p) {
                            const std::int64_t before = p.db.roundTrips();
                            const link::Result result = polling::readSensors(p);
                            trips = p.db.roundTrips() - before;
                            return result;
                        }}});
    r.engine.connect();
    // The second visit: the statements are prepared by then.
    r.nextCycle();
    EXPECT_EQ(trips, 1);
    EXPECT_EQ(rowsOf(r.t.db, kConditions, kUnit).size(), 2);
}

// A terminal on its own connection sees what a cycle stored.
TEST(LiveState, TerminalConnectionSeesTheCurrentConditionsAfterACycle)
{
    Rig r;
    unitWithSensors(r, QStringLiteral("1.22"));
    testsupport::addMainsInput(r.t.db, kUnit, 1, true);
    store::Database terminal = r.t.another();
    ASSERT_TRUE(rowsOf(terminal, kConditions, kUnit).isEmpty());

    r.engine.connect();

    EXPECT_EQ(rowsOf(terminal, kConditions, kUnit), rowsOf(r.t.db, kConditions, kUnit));
    EXPECT_EQ(rowsOf(terminal, kConditions, kUnit).size(), 2);
    EXPECT_EQ(rowsOf(terminal,
                     "SELECT SyCC_Alarmcondition FROM Systems_Current_Condition "
                     "WHERE SyCC_SyI_Serialnumber = ?",
                     kUnit)
                  .size(),
              1);
    EXPECT_EQ(rowsOf(terminal,
                     "SELECT PmCC_Powerfault FROM Powermonitoring_Current_Condition "
                     "WHERE PmCC_SyI_Serialnumber = ?",
                     kUnit),
              QStringList({"0"}));
}

} // namespace
