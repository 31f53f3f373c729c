// What a terminal reads to show the installation: the units in use with their live
// state, faults, mains inputs and sensors.

#include "store/terminal_view.h"

#include "store/live_state.h"
#include "store/names.h"
#include "store/registration.h"
#include "store_test_support.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

namespace store {
namespace {

// kFirst sorts after kSecond by serial but is registered first, so the test can tell registration
// order from serial order.
const QString kFirst = QStringLiteral("B2000001");
const QString kSecond = QStringLiteral("A1000001");
const QString kUnused = QStringLiteral("C3000001");
// A fixed timestamp, so the unit's clock value can be compared exactly after reading it back.
const QDateTime kMorning(QDate(2024, 3, 1), QTime(10, 15, 30));

// Registered in this order: the view keeps it, whatever the serial numbers say.
void registerInstallation(Database& db)
{
    // Input counts per unit are 3 sensors and 2 mains, 1 sensor and no mains, and 1 sensor and 1
    // mains. foundUnit marks only input 1 of each kind as in use. markOthersUnused then leaves
    // kUnused out of use.
    ASSERT_TRUE(registerUnit(db, test::foundUnit(kFirst, QStringLiteral("VT-8"), 3, 2), {}));
    ASSERT_TRUE(registerUnit(db, test::foundUnit(kSecond, QStringLiteral("VT-2"), 1, 0), {}));
    ASSERT_TRUE(registerUnit(db, test::foundUnit(kUnused, QStringLiteral("VT-2"), 1, 1), {}));
    markOthersUnused(db, {kFirst, kSecond});
}

// The view is read inside its own transaction and that transaction is closed again even when there
// are no rows.
TEST(UnitsView, AnEmptyDatabaseShowsNoUnits)
{
    testsupport::TestDatabase t;
    EXPECT_TRUE(unitsView(t.db).empty());
    EXPECT_FALSE(t.db.inTransaction());
}

// Names, online state, condition, faults, mains and sensor conditions are all written for kFirst.
// The view is then read on a second connection, so it sees only what was committed.
TEST(UnitsView, UnitsInUseInRegistrationOrderWithTheirLiveState)
{
    testsupport::TestDatabase t;
    registerInstallation(t.db);
    ASSERT_TRUE(setSystemName(t.db, kFirst, QStringLiteral("Ψυκτικός θάλαμος")));
    ASSERT_TRUE(setSensorName(t.db, kFirst, 2, QStringLiteral("Πόρτα")));
    ASSERT_TRUE(setMainsName(t.db, kFirst, 2, QStringLiteral("UPS")));
    setOnline(t.db, kFirst, 1);
    writeSystemCondition(t.db, kFirst, {2, 1, true, kMorning, std::nullopt});
    writeSensorCondition(t.db, kFirst, {2, -18.5, 1, true, {}});
    writeMainsConditions(t.db, kFirst, {{1, false, true}, {2, true, std::nullopt}});
    // The faults are written out of order. They read back as (0,1), (0,3), (1,12): System maps to
    // type 0, Sensor to type 1, and the list is sorted by type, then by number.
    mirrorFaults(t.db, kFirst,
                 {{FaultType::Sensor, 12}, {FaultType::System, 3}, {FaultType::System, 1}});
    // What the server wrote for a unit that is no longer in use stays out of the view.
    writeSystemCondition(t.db, kUnused, {1, 1, false, kMorning, std::nullopt});
    mirrorFaults(t.db, kUnused, {{FaultType::System, 2}});

    Database terminal = t.another();
    const std::vector<UnitView> units = unitsView(terminal);

    ASSERT_EQ(units.size(), 2u);
    const UnitView& first = units[0];
    EXPECT_EQ(first.serial, kFirst);
    EXPECT_EQ(first.model, QStringLiteral("VT-8"));
    EXPECT_EQ(first.softver, QStringLiteral("1.30"));
    EXPECT_EQ(first.hardver, QStringLiteral("2.0"));
    EXPECT_EQ(first.port, 4);
    EXPECT_EQ(first.baudrate, 76800);
    EXPECT_EQ(first.locationNumber, 12);
    EXPECT_EQ(first.name, QStringLiteral("Ψυκτικός θάλαμος"));
    EXPECT_EQ(first.online, 1);
    ASSERT_TRUE(first.condition);
    EXPECT_EQ(first.condition->alarmCondition, 2);
    EXPECT_EQ(first.condition->relayBCondition, 1);
    EXPECT_TRUE(first.condition->inCall);
    EXPECT_EQ(first.condition->rtc, kMorning);

    // The three faults, sorted by type and then by number.
    ASSERT_EQ(first.faults.size(), 3u);
    EXPECT_EQ(first.faults[0].type, 0);
    EXPECT_EQ(first.faults[0].number, 1);
    EXPECT_EQ(first.faults[1].type, 0);
    EXPECT_EQ(first.faults[1].number, 3);
    EXPECT_EQ(first.faults[2].type, 1);
    EXPECT_EQ(first.faults[2].number, 12);

    ASSERT_EQ(first.mains.size(), 2u);
    EXPECT_EQ(first.mains[0].number, 1);
    // Mains 1 is in use because foundUnit marks only input 1. Its condition {1, false, true} gives
    // fault false and powered true.
    EXPECT_TRUE(first.mains[0].used);
    EXPECT_EQ(first.mains[0].fault, false);
    EXPECT_EQ(first.mains[0].powered, true);
    EXPECT_EQ(first.mains[1].number, 2);
    EXPECT_EQ(first.mains[1].name, QStringLiteral("UPS"));
    // Mains 2 is not in use. Its condition {2, true, nullopt} keeps the missing powered state as
    // nullopt instead of turning it into false.
    EXPECT_FALSE(first.mains[1].used);
    EXPECT_EQ(first.mains[1].fault, true);
    EXPECT_EQ(first.mains[1].powered, std::nullopt) << "no condition reported yet";

    ASSERT_EQ(first.sensors.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(first.sensors[i].number, i + 1);
    // Sensor 1 has no current condition. Its settings come from foundUnit: type 3, limits 25.5 and
    // -4.5, maximum limit in use, minimum not. outOfBounds reads 0 when no condition row exists.
    const SensorView& unread = first.sensors[0];
    EXPECT_TRUE(unread.used);
    EXPECT_EQ(unread.type, 3);
    EXPECT_DOUBLE_EQ(unread.maxLimit, 25.5);
    EXPECT_DOUBLE_EQ(unread.minLimit, -4.5);
    EXPECT_TRUE(unread.maxLimitUsed);
    EXPECT_FALSE(unread.minLimitUsed);
    EXPECT_EQ(unread.value, std::nullopt) << "no current condition in this run";
    EXPECT_EQ(unread.outOfBounds, 0);
    // Sensor 2 gets its live values from the condition {2, -18.5, 1, true, {}} written above.
    const SensorView& read = first.sensors[1];
    EXPECT_FALSE(read.used);
    EXPECT_EQ(read.name, QStringLiteral("Πόρτα"));
    ASSERT_TRUE(read.value);
    EXPECT_DOUBLE_EQ(*read.value, -18.5);
    EXPECT_EQ(read.outOfBounds, 1);
    EXPECT_TRUE(read.notPowered);

    const UnitView& second = units[1];
    EXPECT_EQ(second.serial, kSecond);
    // kSecond was registered with no mains and one sensor, and nothing live was written for it.
    EXPECT_EQ(second.condition, std::nullopt) << "not visited in this run";
    EXPECT_TRUE(second.faults.empty());
    EXPECT_TRUE(second.mains.empty());
    ASSERT_EQ(second.sensors.size(), 1u);
    EXPECT_FALSE(terminal.inTransaction()) << "the read transaction ends with the view";
}

// Only three of the eight rows hold both a type and an integer number. Rows with NULL info, "abc",
// empty text, "2.5" or a NULL type are dropped. The three left are sorted to (0,2), (0,5), (1,12).
TEST(UnitsView, FaultRowsThatHoldNoNumberAreLeftOut)
{
    testsupport::TestDatabase t;
    registerInstallation(t.db);
    struct Row {
        Value type;
        Value info;
    };
    const std::vector<Row> rows = {
        {std::int64_t{1}, QStringLiteral("12")},
        {std::int64_t{0}, QStringLiteral("5")},
        {std::int64_t{0}, Value{}},
        {std::int64_t{1}, QStringLiteral("abc")},
        {std::int64_t{0}, QString()},
        {std::int64_t{0}, QStringLiteral("2.5")},
        {Value{}, QStringLiteral("4")},
        {std::int64_t{0}, QStringLiteral("2")},
    };
    Statement insert = t.db.prepare("INSERT INTO Systems_Faults (SyF_SyI_Serialnumber, "
                                    "SyF_Faulttype, SyF_Faultinfo) VALUES (?, ?, ?)");
    for (const Row& row : rows) {
        // Reset comes before each bind, so the statement can run again on every pass; on the first
        // pass the reset has no effect.
        insert.reset();
        insert.bind(1, kSecond).bind(2, row.type).bind(3, row.info).run();
    }

    const std::vector<UnitView> units = unitsView(t.db);

    ASSERT_EQ(units.size(), 2u);
    const std::vector<FaultView>& faults = units[1].faults;
    ASSERT_EQ(faults.size(), 3u);
    EXPECT_EQ(faults[0].type, 0);
    EXPECT_EQ(faults[0].number, 2);
    EXPECT_EQ(faults[1].type, 0);
    EXPECT_EQ(faults[1].number, 5);
    EXPECT_EQ(faults[2].type, 1);
    EXPECT_EQ(faults[2].number, 12);
}

// Text or NULL in number columns reads as 0, or as no value where the field is optional. Here
// units[0] is B2000001 and units[1] is A1000001, which follows registration order.
TEST(UnitsView, TextWhereTheFileHoldsNumbersReadsAsNothing)
{
    if (testsupport::onPostgres())
        GTEST_SKIP() << "the server's typed columns refuse text in a number column";
    testsupport::TestDatabase t;
    registerInstallation(t.db);
    t.db.exec("UPDATE Systems_Info SET SyI_Commport = 'COM4', SyI_Baudrate = NULL");
    t.db.exec("UPDATE Sensors_Info SET SeI_Sensortype = 'warm', SeI_Maxlimit = 'high'");
    t.db.exec("INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, SeCC_Sensornumber, "
              "SeCC_Currvalue, SeCC_Outofbounds) VALUES ('A1000001', 1, NULL, 'x')");
    t.db.exec("INSERT INTO Powermonitoring_Current_Condition (PmCC_SyI_Serialnumber, "
              "PmCC_Powernumber, PmCC_Powerfault, PmCC_Powercondition) "
              "VALUES ('B2000001', 1, 'yes', NULL)");

    const std::vector<UnitView> units = unitsView(t.db);

    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].port, 0);
    EXPECT_EQ(units[0].baudrate, 0);
    EXPECT_EQ(units[0].sensors[0].type, 0);
    EXPECT_DOUBLE_EQ(units[0].sensors[0].maxLimit, 0.0);
    // A power fault stored as 'yes' with a NULL condition still gives powered as nullopt.
    EXPECT_EQ(units[0].mains[0].powered, std::nullopt);
    EXPECT_EQ(units[1].sensors[0].value, std::nullopt);
    EXPECT_EQ(units[1].sensors[0].outOfBounds, 0);
}

// The terminal keeps one connection and calls the view twice. The second call sees the server's
// commits made after the first, so no snapshot is kept between calls.
TEST(UnitsView, EachViewSeesWhatWasCommittedBeforeIt)
{
    testsupport::TestDatabase t;
    registerInstallation(t.db);
    Database terminal = t.another();
    ASSERT_EQ(unitsView(terminal)[0].sensors[0].value, std::nullopt);

    writeSensorCondition(t.db, kFirst, {1, 4.25, 0, false, {}});
    setOnline(t.db, kSecond, 2);

    const std::vector<UnitView> units = unitsView(terminal);
    EXPECT_EQ(units[0].sensors[0].value, 4.25);
    EXPECT_EQ(units[1].online, 2);
}

// On the connection that holds an open transaction, the view sees the uncommitted online value 3
// and leaves the caller's transaction open, so commit() still works afterwards.
TEST(UnitsView, InsideACallersTransactionItReadsThere)
{
    testsupport::TestDatabase t;
    registerInstallation(t.db);
    Transaction transaction(t.db);
    setOnline(t.db, kFirst, 3);
    EXPECT_EQ(unitsView(t.db)[0].online, 3);
    EXPECT_TRUE(t.db.inTransaction()) << "the caller's transaction stays open";
    transaction.commit();
}

} // namespace
} // namespace store
