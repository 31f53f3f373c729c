#include "polling/status_step.h"

#include "support/live_rows.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using link::Result;
using testsupport::Rig;
using testsupport::rowsOf;

const QString kUnit = QStringLiteral("A1000001");

constexpr char kFaults[] = "SELECT SyF_Faulttype, SyF_Faultinfo FROM Systems_Faults "
                           "WHERE SyF_SyI_Serialnumber = ? ORDER BY SyF_Faulttype, "
                           "CAST(SyF_Faultinfo AS INTEGER)";
constexpr char kCondition[] =
    "SELECT SyCC_Alarmcondition, SyCC_RelayBcondition, SyCC_Inacall, SyCC_Rtc "
    "FROM Systems_Current_Condition WHERE SyCC_SyI_Serialnumber = ?";
constexpr char kEventsFile[] = "SELECT SyCC_EventsFile_Firstpage, SyCC_EventsFile_Lastpage, "
                               "SyCC_EventsFile_Pagebyteswritten, SyCC_EventsFile_Lastpagesn "
                               "FROM Systems_Current_Condition WHERE SyCC_SyI_Serialnumber = ?";

QString minuteOf(const QDateTime& t)
{
    return store::toDbDateTime(QDateTime(t.date(), QTime(t.time().hour(), t.time().minute())));
}

TEST(StatusStep, FaultRowsFollowTheUnitOneRowEachAndClearedOnesGo)
{
    Rig r;
    sim::Unit& unit = r.addUnit(1, kUnit);
    // Left by an earlier run: a duplicate of an active fault and a fault long cleared.
    for (const char* info : {"1", "1", "6"})
        r.t.db
            .prepare("INSERT INTO Systems_Faults (SyF_SyI_Serialnumber, SyF_Faulttype, "
                     "SyF_Faultinfo) VALUES (?, 0, ?)")
            .bind(1, kUnit)
            .bind(2, info)
            .run();
    unit.config().systemFaults = (1U << 1) | (1U << 8);
    unit.config().sensorFaults = (1U << 2) | (1U << 16) | (1U << 19); // sensors 3, 17, 20

    r.engine.connect();
    EXPECT_EQ(rowsOf(r.t.db, kFaults, kUnit), QStringList({"0|1", "0|8", "1|3", "1|17", "1|20"}));

    unit.config().systemFaults = 1U << 1;
    unit.config().sensorFaults = 1U << 16;
    r.nextCycle();
    EXPECT_EQ(rowsOf(r.t.db, kFaults, kUnit), QStringList({"0|1", "1|17"}));
    EXPECT_EQ(r.online(kUnit), int(face::Online::Yes));
}

TEST(StatusStep, ConditionWithTheUnitsClockAndNoClockWhileFault4)
{
    Rig r;
    sim::Unit& unit = r.addUnit(1, kUnit);
    unit.config().alarmCondition = 3;
    unit.config().relayB = 1;
    unit.config().inCall = true;
    unit.config().clockOffsetMs = -3'600'000;

    r.engine.connect();
    const QStringList first = rowsOf(r.t.db, kCondition, kUnit);
    ASSERT_EQ(first.size(), 1);
    const QString clock = first[0].section(QLatin1Char('|'), 3);
    EXPECT_EQ(first[0].section(QLatin1Char('|'), 0, 2), QStringLiteral("3|1|1"));
    // The exchanges take a few virtual seconds: the minute read may be the one before.
    EXPECT_TRUE(clock == minuteOf(unit.unitTime())
                || clock == minuteOf(unit.unitTime().addSecs(-60)))
        << clock.toStdString();

    unit.config().systemFaults = 1U << 4;
    unit.config().inCall = false;
    r.nextCycle();
    EXPECT_EQ(rowsOf(r.t.db, kCondition, kUnit), QStringList({"3|1|0|NULL"}));
    EXPECT_EQ(rowsOf(r.t.db, kFaults, kUnit), QStringList({"0|4"}));
}

TEST(StatusStep, EventFilePointersFromTheUnit)
{
    Rig r;
    sim::Unit& unit = r.addUnit(1, kUnit);
    r.engine.connect();
    const sim::FilePosition p = unit.eventFile().position();
    ASSERT_GT(p.lastPageSerial, 0u);
    EXPECT_EQ(rowsOf(r.t.db, kEventsFile, kUnit), QStringList(QStringLiteral("%1|%2|%3|%4")
                                                                  .arg(p.firstPage)
                                                                  .arg(p.lastPage)
                                                                  .arg(p.bytesWritten)
                                                                  .arg(p.lastPageSerial)));
}

TEST(StatusStep, OlderUnitIsNotAskedForEventFileAndKeepsStoredPointers)
{
    Rig r;
    sim::UnitConfig cfg = testsupport::unitConfig(kUnit);
    cfg.softver = QStringLiteral("1.21");
    sim::Unit& unit = testsupport::addUnitWith(r, 1, cfg);
    r.t.db
        .prepare("INSERT INTO Systems_Current_Condition (SyCC_SyI_Serialnumber, "
                 "SyCC_EventsFile_Firstpage, SyCC_EventsFile_Lastpage, "
                 "SyCC_EventsFile_Pagebyteswritten, SyCC_EventsFile_Lastpagesn) "
                 "VALUES (?, 2, 5, 100, 77)")
        .bind(1, kUnit)
        .run();

    r.engine.connect();
    EXPECT_EQ(testsupport::commandsSent(unit, link::Command::EventFilePointers), 0);
    EXPECT_EQ(rowsOf(r.t.db, kEventsFile, kUnit), QStringList({"2|5|100|77"}));
    EXPECT_EQ(rowsOf(r.t.db, kCondition, kUnit).size(), 1);
    EXPECT_EQ(r.online(kUnit), int(face::Online::Yes));
}

TEST(StatusStep, SystemFault2BlocksDownloadsForTheCycle)
{
    Rig r;
    sim::Unit& unit = r.addUnit(1, kUnit);
    std::vector<bool> blocked;
    std::vector<bool> eventFileKnown;
    r.poller.setSteps({{QStringLiteral("status"), polling::readStatus},
                       {QStringLiteral("look"), [&](polling::VisitContext& c) {
                            blocked.push_back(c.facts.downloadsBlocked);
                            eventFileKnown.push_back(c.facts.eventFile.has_value());
                            return Result::Ok;
                        }}});
    unit.config().systemFaults = 1U << 2;
    r.engine.connect();
    unit.config().systemFaults = 0;
    r.nextCycle();
    EXPECT_EQ(blocked, std::vector<bool>({true, false}));
    EXPECT_EQ(eventFileKnown, std::vector<bool>({true, true}));
}

struct FailureCase {
    const char* name;
    link::Command failing;
    sim::Fault fault;
    int expectedStatus;
    bool conditionStored;
};

class StatusFailure : public ::testing::TestWithParam<FailureCase> {};

// A unit that stops answering in the middle of the step ends its visit there: what
// it said before stays stored and the later steps are not tried.
TEST_P(StatusFailure, EndsTheVisit)
{
    const FailureCase& c = GetParam();
    Rig r;
    sim::Unit& unit = r.addUnit(1, kUnit);
    testsupport::addSensor(r.t.db, kUnit, 1, true, 0, 0);
    unit.config().sensorFaults = 1U;
    unit.setFault(c.fault, -1, link::code(c.failing));

    r.engine.connect();

    EXPECT_EQ(r.online(kUnit), c.expectedStatus);
    EXPECT_EQ(rowsOf(r.t.db, kCondition, kUnit).size(), c.conditionStored ? 1 : 0);
    EXPECT_EQ(rowsOf(r.t.db, kFaults, kUnit).size(), c.conditionStored ? 1 : 0);
    EXPECT_EQ(testsupport::commandsSent(unit, link::Command::SensorState), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, StatusFailure,
    ::testing::Values(FailureCase{"statusSilent", link::Command::Status, sim::Fault::NoAnswer,
                                  int(face::Online::No), false},
                      FailureCase{"statusProgramming", link::Command::Status,
                                  sim::Fault::Programming, int(face::Online::Programming), false},
                      FailureCase{"pointersSilent", link::Command::EventFilePointers,
                                  sim::Fault::NoAnswer, int(face::Online::No), true},
                      FailureCase{"pointersBadCheck", link::Command::EventFilePointers,
                                  sim::Fault::BadReplyCheck, int(face::Online::No), true}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
