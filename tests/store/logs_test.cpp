// The permanent logs and the cursors of their download.

#include "store/logs.h"
#include "store/systems.h"
#include "store_test_support.h"
#include "support/live_rows.h"
#include "support/rows.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

namespace store {
namespace {

const QString kSerial = QStringLiteral("A1000001");
const QDateTime kAt{QDate(2024, 3, 31), QTime(4, 15)};

std::int64_t count(Database& db, const char* sql)
{
    return db.scalar(sql);
}

// What a visit reads of its unit, in one statement: only the unit's own rows, the inputs
// in use in ascending order, the types of every sensor and the cursors.
TEST(UnitOnRecord, TheUnitsInputsInUseAndTheCursorsOfItsFiles)
{
    testsupport::TestDatabase t;
    RegisteredUnit unit;
    unit.serialNumber = kSerial;
    unit.used = true;
    unit.eventsLastPageSn = 17;
    unit.eventsPageBytesWritten = 48;
    unit.eventsLastRecordSn = 930;
    writeRegisteredUnit(t.db, unit);
    testsupport::addSensor(t.db, kSerial, 5, true, 40, 264);
    testsupport::addSensor(t.db, kSerial, 2, true, 0, 0);
    testsupport::addSensor(t.db, kSerial, 9, false, 3, 8);
    testsupport::addSensor(t.db, QStringLiteral("A1000002"), 1, true, 7, 7);
    testsupport::addMainsInput(t.db, kSerial, 2, true);
    testsupport::addMainsInput(t.db, kSerial, 1, false);
    testsupport::addMainsInput(t.db, kSerial, 3, true);

    const UnitOnRecord read = unitOnRecord(t.db, kSerial);

    EXPECT_EQ(read.mainsInUse, std::vector<int>({2, 3}));
    EXPECT_EQ(read.sensorsInUse(), std::vector<int>({2, 5}));
    ASSERT_EQ(read.recordsFiles.size(), 2u);
    EXPECT_EQ(read.recordsFiles[1].cursor.page.pageSerial, 40);
    EXPECT_EQ(read.recordsFiles[1].cursor.page.pageBytes, 264);
    ASSERT_EQ(read.sensorTypes.size(), 3u);
    EXPECT_EQ(read.sensorTypes[2].sensor, 9);
    EXPECT_EQ(read.eventCursor.page.pageSerial, 17);
    EXPECT_EQ(read.eventCursor.page.pageBytes, 48);
    EXPECT_EQ(read.eventCursor.lastNumber, 930);

    const UnitOnRecord unknown = unitOnRecord(t.db, QStringLiteral("A9999999"));
    EXPECT_TRUE(unknown.mainsInUse.empty());
    EXPECT_TRUE(unknown.recordsFiles.empty());
    EXPECT_TRUE(unknown.sensorTypes.empty());
    EXPECT_EQ(unknown.eventCursor.lastNumber, 0);
}

TEST(StoreRecords, RowsAndTheCursorGoTogether)
{
    testsupport::TestDatabase t;
    testsupport::addSensor(t.db, kSerial, 2, true, 0, 0);

    storeRecords(t.db, kSerial, 2, 1, {{kAt, 21.5f, 1}, {kAt.addSecs(900), -0.5f, 2}},
                 {{38, 264}, 2});

    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM Records WHERE Rec_SensRecSN IN (1, 2) "
                          "AND Rec_SeI_Sensornumber = 2 AND Rec_Sensortype = 1"),
              2);
    EXPECT_EQ(t.db.scalarText("SELECT Rec_Datetime FROM Records WHERE Rec_SensRecSN = 2"),
              QStringLiteral("2024-03-31 04:30:00"));
    const FileCursor cursor = unitOnRecord(t.db, kSerial).recordsFiles.at(0).cursor;
    EXPECT_EQ(cursor.page.pageSerial, 38);
    EXPECT_EQ(cursor.page.pageBytes, 264);
    EXPECT_EQ(cursor.lastNumber, 2);
}

TEST(StoreRecords, WithoutACursorRowNothingIsStored)
{
    testsupport::TestDatabase t;
    EXPECT_THROW(storeRecords(t.db, kSerial, 2, 1, {{kAt, 21.5f, 1}}, {{38, 264}, 1}), StoreError);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM Records"), 0);
    EXPECT_FALSE(t.db.inTransaction());
}

TEST(StoreEvents, RowsAndTheCursorGoTogether)
{
    testsupport::TestDatabase t;
    RegisteredUnit unit;
    unit.serialNumber = kSerial;
    unit.used = true;
    writeRegisteredUnit(t.db, unit);

    storeEvents(t.db, kSerial, {{21, kAt, 0.0f, 3, 0, 8}}, {{5, 16}, 8});

    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM Events WHERE Event_EventSource = 21 "
                          "AND Event_Condition = 3 AND Event_SystemEventSN = 8"),
              1);
    const FileCursor cursor = unitOnRecord(t.db, kSerial).eventCursor;
    EXPECT_EQ(cursor.page.pageSerial, 5);
    EXPECT_EQ(cursor.page.pageBytes, 16);
    EXPECT_EQ(cursor.lastNumber, 8);

    EXPECT_THROW(storeEvents(t.db, QStringLiteral("Z9"), {{21, kAt, 0.0f, 3, 0, 1}}, {{1, 16}, 1}),
                 StoreError);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM Events"), 1);
}

} // namespace
} // namespace store
