#include "polling/mains_step.h"

#include "support/live_rows.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using testsupport::addMainsInput;
using testsupport::Rig;
using testsupport::rowsOf;

const QString kUnit = QStringLiteral("A1000001");

constexpr char kEvents[] = "SELECT PmE_Eventnumber, PmE_Eventpowercondition, PmE_BeforeCounter, "
                           "PmE_Recordeddatetime, PmE_Recipients FROM Powermonitoring_Events "
                           "WHERE PmE_SyI_Serialnumber = ? ORDER BY PmE_Eventnumber";
constexpr char kConditions[] = "SELECT PmCC_Powernumber, PmCC_Powerfault, PmCC_Powercondition "
                               "FROM Powermonitoring_Current_Condition "
                               "WHERE PmCC_SyI_Serialnumber = ? ORDER BY PmCC_Powernumber";

const QDateTime kMorning(QDate(2024, 3, 1), QTime(10, 15));
const QDateTime kLate(QDate(2024, 3, 2), QTime(23, 59));

// Three events of every kind: dated, counted, dated; recipients beyond 15 cut to 4 bits.
std::vector<sim::MainsEvent> threeEvents()
{
    return {{1, kMorning, 0, 5}, {0, QDateTime(), 12, 0x13}, {2, kLate, 0, 7}};
}

// Inputs 1 and 2 in use; input 3 is not and its row was left by an earlier run.
sim::Unit& unitWithMains(Rig& r, const QString& softver)
{
    sim::UnitConfig cfg = testsupport::unitConfig(kUnit);
    cfg.softver = softver;
    cfg.extraMains = 2;
    cfg.mainsEvents = threeEvents();
    cfg.mainsCondition = 0x05; // inputs 1 and 3 have voltage
    cfg.mainsFaults = 0x06;    // inputs 2 and 3 failed
    sim::Unit& unit = testsupport::addUnitWith(r, 1, cfg);
    addMainsInput(r.t.db, kUnit, 1, true);
    addMainsInput(r.t.db, kUnit, 2, true);
    addMainsInput(r.t.db, kUnit, 3, false);
    r.t.db
        .prepare("INSERT INTO Powermonitoring_Current_Condition (PmCC_SyI_Serialnumber, "
                 "PmCC_Powernumber, PmCC_Powerfault, PmCC_Powercondition) VALUES (?, 3, 0, 0)")
        .bind(1, kUnit)
        .run();
    return unit;
}

struct VersionCase {
    const char* name;
    const char* softver;
    QStringList events;
    QStringList conditions;
};

class MainsByVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(MainsByVersion, EventsByPositionAndConditionsOfInputsInUse)
{
    const VersionCase& c = GetParam();
    Rig r;
    unitWithMains(r, QString::fromLatin1(c.softver));
    r.engine.connect();
    EXPECT_EQ(rowsOf(r.t.db, kEvents, kUnit), c.events);
    EXPECT_EQ(rowsOf(r.t.db, kConditions, kUnit), c.conditions);
    EXPECT_EQ(r.online(kUnit), int(face::Online::Yes));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, MainsByVersion,
    ::testing::Values(
        // The newer reply has room for two events and carries the voltage condition.
        VersionCase{"newer",
                    "1.22",
                    {"1|1|NULL|2024-03-01 10:15:00|5", "2|0|12|NULL|3"},
                    {"1|0|1", "2|1|0", "3|0|0"}},
        // The older one has room for three and no condition: a new row has none.
        VersionCase{
            "older",
            "1.21",
            {"1|1|NULL|2024-03-01 10:15:00|5", "2|0|12|NULL|3", "3|2|NULL|2024-03-02 23:59:00|7"},
            {"1|0|NULL", "2|1|NULL", "3|0|0"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MainsStep, ShrinkingListLeavesOnlyWhatTheUnitStillHas)
{
    Rig r;
    sim::Unit& unit = unitWithMains(r, QStringLiteral("1.21"));
    r.engine.connect();
    ASSERT_EQ(rowsOf(r.t.db, kEvents, kUnit).size(), 3);

    unit.config().mainsEvents = {{4, kLate, 0, 1}};
    r.nextCycle();
    EXPECT_EQ(rowsOf(r.t.db, kEvents, kUnit), QStringList({"1|4|NULL|2024-03-02 23:59:00|1"}));

    unit.config().mainsEvents.clear();
    r.nextCycle();
    EXPECT_TRUE(rowsOf(r.t.db, kEvents, kUnit).isEmpty());
}

TEST(MainsStep, OlderUnitKeepsTheConditionStoredBefore)
{
    Rig r;
    unitWithMains(r, QStringLiteral("1.21"));
    r.t.db
        .prepare("INSERT INTO Powermonitoring_Current_Condition (PmCC_SyI_Serialnumber, "
                 "PmCC_Powernumber, PmCC_Powerfault, PmCC_Powercondition) VALUES (?, 1, 1, 1)")
        .bind(1, kUnit)
        .run();
    r.engine.connect();
    EXPECT_EQ(rowsOf(r.t.db, kConditions, kUnit), QStringList({"1|0|1", "2|1|NULL", "3|0|0"}));
}

TEST(MainsStep, UnitWithoutMainsInputInUseIsNotAsked)
{
    Rig r;
    sim::Unit& unit = r.addUnit(1, kUnit);
    addMainsInput(r.t.db, kUnit, 1, false);
    r.engine.connect();
    EXPECT_EQ(testsupport::commandsSent(unit, link::Command::Mains), 0);
    EXPECT_TRUE(rowsOf(r.t.db, kConditions, kUnit).isEmpty());
    EXPECT_EQ(r.online(kUnit), int(face::Online::Yes));
}

TEST(MainsStep, SilentUnitEndsTheVisitAndKeepsTheLastList)
{
    Rig r;
    sim::Unit& unit = unitWithMains(r, QStringLiteral("1.22"));
    testsupport::addSensor(r.t.db, kUnit, 1, true, 0, 0);
    r.engine.connect();
    unit.setFault(sim::Fault::NoAnswer, -1, link::code(link::Command::Mains));
    unit.config().mainsEvents.clear();
    r.nextCycle();
    EXPECT_EQ(r.online(kUnit), int(face::Online::No));
    EXPECT_EQ(rowsOf(r.t.db, kEvents, kUnit).size(), 2);
    EXPECT_EQ(testsupport::commandsSent(unit, link::Command::SensorState), 1);
}

} // namespace
