// Typed access to the live-state tables.

#include "store/live_state.h"
#include "store_test_support.h"
#include "support/rows.h"
#include "support/test_database.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace store {
namespace {

const QString kUnit = QStringLiteral("A1000001");
const QString kOther = QStringLiteral("A1000002");
const QDateTime kMorning(QDate(2024, 3, 1), QTime(10, 15));

// The rows of one table, as "Table:field|field|...", in the order they were written.
QStringList rowsOf(Database& db, const char* table)
{
    return test::dumpRows(db).filter(
        QRegularExpression(QStringLiteral("^%1:").arg(QLatin1String(table))));
}

TEST(LiveState, FaultsBecomeTheGivenSetOneRowEachLeavingOtherUnits)
{
    testsupport::TestDatabase t;
    mirrorFaults(t.db, kOther, {{FaultType::System, 1}});
    mirrorFaults(t.db, kUnit, {{FaultType::System, 3}, {FaultType::Sensor, 12}});
    mirrorFaults(t.db, kUnit,
                 {{FaultType::System, 3}, {FaultType::Sensor, 20}, {FaultType::System, 3}});
    EXPECT_EQ(rowsOf(t.db, "Systems_Faults"),
              QStringList({"Systems_Faults:A1000002|0|1", "Systems_Faults:A1000001|0|3",
                           "Systems_Faults:A1000001|1|20"}));
    mirrorFaults(t.db, kUnit, {});
    EXPECT_EQ(rowsOf(t.db, "Systems_Faults"), QStringList({"Systems_Faults:A1000002|0|1"}));
}

TEST(LiveState, SystemConditionIsOneRowAndKeepsPointersNotReported)
{
    testsupport::TestDatabase t;
    SystemCondition c{1, 2, true, kMorning, FilePointers{3, 7, {4242, 264}}};
    writeSystemCondition(t.db, kUnit, c);
    c.rtc = QDateTime();
    c.inCall = false;
    c.eventsFile.reset();
    writeSystemCondition(t.db, kUnit, c);
    EXPECT_EQ(rowsOf(t.db, "Systems_Current_Condition"),
              QStringList({"Systems_Current_Condition:A1000001|1|2|0|NULL|3|7|264|4242"}));
}

TEST(LiveState, SensorEventsAreNumberedFromOneAndReplacedPerSensor)
{
    testsupport::TestDatabase t;
    const SensorEvent dated{1, 31.2, {kMorning, std::nullopt}, 3};
    const SensorEvent counted{2, -5.5, {QDateTime(), 40}, 15};
    mirrorSensorEvents(t.db, kUnit, 2, {dated});
    mirrorSensorEvents(t.db, kUnit, 1, {dated, counted, dated});
    mirrorSensorEvents(t.db, kUnit, 1, {counted});
    EXPECT_EQ(rowsOf(t.db, "Sensors_Events"),
              QStringList({"Sensors_Events:A1000001|2|1|1|31.2|NULL|2024-03-01 10:15:00|3",
                           "Sensors_Events:A1000001|1|1|2|-5.5|40|NULL|15"}));
}

TEST(LiveState, MainsConditionWithoutReportedVoltageKeepsTheStoredOne)
{
    testsupport::TestDatabase t;
    writeMainsConditions(t.db, kUnit, {{1, true, true}, {2, false, false}});
    writeMainsConditions(t.db, kUnit, {{1, false, std::nullopt}});
    QStringList rows = rowsOf(t.db, "Powermonitoring_Current_Condition");
    rows.sort(); // an update may move a row on PostgreSQL
    EXPECT_EQ(rows, QStringList({"Powermonitoring_Current_Condition:A1000001|1|0|1",
                                 "Powermonitoring_Current_Condition:A1000001|2|0|0"}));
    writeMainsConditions(t.db, kUnit, {{1, true, std::nullopt}});
    rows = rowsOf(t.db, "Powermonitoring_Current_Condition");
    rows.sort();
    EXPECT_EQ(rows, QStringList({"Powermonitoring_Current_Condition:A1000001|1|1|1",
                                 "Powermonitoring_Current_Condition:A1000001|2|0|0"}));
}

} // namespace
} // namespace store
