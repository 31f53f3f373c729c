// Batched writes: on PostgreSQL a half page and its cursor take one round trip to the
// database server whatever their rows (and so do all the half pages of a visit), a
// visit step's live tables one; a cursor row that is gone takes its rows back; a write refused
// in the middle of a batch takes its whole transaction back (or its savepoint, inside
// a caller's transaction), and the connection goes on. The file runs the same writes
// one by one and waits on no network.

#include "store/live_state.h"
#include "store/logs.h"
#include "store/systems.h"
#include "store_test_support.h"
#include "support/rows.h"
#include "support/test_database.h"

#include <functional>
#include <gtest/gtest.h>

namespace store {
namespace {

const QString kUnit = QStringLiteral("A1000001");
const QDateTime kAt{QDate(2024, 3, 31), QTime(4, 15)};
constexpr int kSensor = 1;
// Four of these per pass across the first test's cases, plus one single record, is why that test
// ends with 2 * (1 + 4 * 102) = 818 records.
constexpr int kHalfPageRows = 102; // the most a half page of records holds

// `count` rows numbered from `first` on, 15 minutes apart.
std::vector<RecordRow> records(int count, std::int64_t first)
{
    std::vector<RecordRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({kAt.addSecs(900 * i), 20.0f + 0.25f * float(i), first + i});
    return rows;
}

// Even-indexed rows name sensor 21 and odd ones kSensor. They are a minute apart and numbered
// first + i, so events(30, 1) holds numbers 1 to 30 and its last row is number 30.
std::vector<EventRow> events(int count, std::int64_t first)
{
    std::vector<EventRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(
            {i % 2 == 0 ? 21 : kSensor, kAt.addSecs(60 * i), 1.5f * float(i), i % 4, 0, first + i});
    return rows;
}

// Unlike records and events, these carry no running number. The first field alternates 1 and 2,
// and the second rises by one from -2.5.
std::vector<SensorEvent> sensorEvents(int count)
{
    std::vector<SensorEvent> list;
    for (int i = 0; i < count; ++i)
        list.push_back({1 + i % 2, -2.5 + i, {kAt.addSecs(60 * i), std::nullopt}, 3});
    return list;
}

// A unit in use with one sensor, both cursors at the start of their file.
void registerUnit(Database& db)
{
    // Every test starts from this, since storeRecords and storeEvents advance cursor rows that
    // belong to the unit and its sensor. The cursor test deletes those rows and calls this again
    // before its retry.
    RegisteredUnit unit;
    unit.serialNumber = kUnit;
    unit.used = true;
    writeRegisteredUnit(db, unit);
    testsupport::addSensor(db, kUnit, kSensor, true, 0, 0);
}

// A visit's sensor step: the sensor's events and its condition in one transaction.
void storeSensorState(Database& db, const std::vector<SensorEvent>& list, double value)
{
    // Batching::On lets both writes reach PostgreSQL in one round trip, as the first test counts.
    // The refusal test expects a throw before commit to leave no transaction open and every row as
    // it was.
    Transaction step(db, Batching::On);
    mirrorSensorEvents(db, kUnit, kSensor, list);
    writeSensorCondition(db, kUnit, {kSensor, value, 0, false, {3, 7, {42, 264}}});
    step.commit();
}

TEST(Batch, AHalfPageTakesOneRoundTripAndAVisitStepOneWhateverTheirRows)
{
    testsupport::TestDatabase t;
    registerUnit(t.db);
    std::int64_t lastRecord = 0;
    std::int64_t lastEvent = 0;
    // Each call numbers its rows after the last one stored and moves the cursor's last number to
    // the new end, so a case's second pass stores new rows instead of repeating the first.
    const auto storeRecordsOf = [&](int count) {
        storeRecords(t.db, kUnit, kSensor, 0, records(count, lastRecord + 1),
                     {{1, 0}, lastRecord + count});
        lastRecord += count;
    };
    const auto storeEventsOf = [&](int count) {
        storeEvents(t.db, kUnit, events(count, lastEvent + 1), {{1, 16}, lastEvent + count});
        lastEvent += count;
    };
    // roundTrips is what PostgreSQL should cost for one run of write; every other backend must
    // cost none.
    const struct {
        const char* what;
        int roundTrips;
        std::function<void()> write;
    } cases[] = {
        {"a record and its cursor", 1, [&] { storeRecordsOf(1); }},
        {"a half page of records and its cursor", 1, [&] { storeRecordsOf(kHalfPageRows); }},
        {"three half pages of records, each with its cursor, in one transaction", 1,
         [&] {
             // The three calls join this outer transaction, so all three half pages and their
             // cursors go out together in the one round trip the case expects.
             Transaction visit(t.db, Batching::On);
             for (int i = 0; i < 3; ++i)
                 storeRecordsOf(kHalfPageRows);
             visit.commit();
         }},
        {"a half page of events and its cursor", 1, [&] { storeEventsOf(40); }},
        {"a sensor's events and condition", 1,
         [&] { storeSensorState(t.db, sensorEvents(20), 21.5); }},
        {"the mains events and conditions", 1,
         [&] {
             Transaction step(t.db, Batching::On);
             mirrorMainsEvents(t.db, kUnit, {{1, {kAt, std::nullopt}, 3}, {0, {{}, 12}, 1}});
             writeMainsConditions(t.db, kUnit, {{1, false, true}, {2, true, std::nullopt}});
             step.commit();
         }},
        {"the unit's faults", 1,
         [&] {
             mirrorFaults(t.db, kUnit,
                          {{FaultType::System, 2}, {FaultType::Sensor, 1}, {FaultType::System, 7}});
         }},
        {"the unit's condition and event file", 1,
         [&] {
             writeSystemCondition(t.db, kUnit, {1, 0, true, kAt, FilePointers{1, 5, {9, 64}}});
         }},
    };
    // Only PostgreSQL counts round trips; on any other backend every case expects 0.
    const bool onServer = t.db.backend() == Backend::Postgres;
    for (const auto& c : cases) {
        // First with every statement to prepare and every live row to add, then again.
        for (const char* pass : {"first", "second"}) {
            // The count is taken around each single run, so setup and earlier cases do not leak
            // into it.
            const std::int64_t before = t.db.roundTrips();
            c.write();
            EXPECT_EQ(t.db.roundTrips() - before, onServer ? c.roundTrips : 0)
                << c.what << ", " << pass << " time";
        }
    }
    // Each pass of the record cases stores 1 + 102 + 3 * 102 = 409 new records, and there are two
    // passes, 818 in all. The cursor's last number matches because numbering started at 1 with no
    // gaps.
    EXPECT_EQ(t.db.scalar("SELECT COUNT(DISTINCT Rec_SensRecSN) FROM Records"),
              2 * (1 + 4 * kHalfPageRows));
    EXPECT_EQ(unitOnRecord(t.db, kUnit).recordsFiles.at(0).cursor.lastNumber,
              2 * (1 + 4 * kHalfPageRows));
    // Two passes of 40 events make 80 distinct numbers.
    EXPECT_EQ(t.db.scalar("SELECT COUNT(DISTINCT Event_SystemEventSN) FROM Events"), 80);
    // The count is twenty, not forty, because the second sensor step mirrors the same 20 events
    // and so replaces rather than adds. The condition likewise stays one row.
    EXPECT_EQ(t.db.scalar("SELECT COUNT(*) FROM Sensors_Events"), 20);
    EXPECT_EQ(t.db.scalar("SELECT COUNT(*) FROM Sensors_Current_Condition"), 1);
    // There is one row per mains condition written, two here, however many passes ran.
    EXPECT_EQ(t.db.scalar("SELECT COUNT(*) FROM Powermonitoring_Current_Condition"), 2);
    EXPECT_EQ(t.db.scalar("SELECT COUNT(*) FROM Systems_Current_Condition"), 1);
}

// A trigger that refuses the inserts into `table` whose `column` is `value`, as the
// database does with a write it cannot take; lifted by lift().
class Refusal {
  public:
    // The file backend takes the condition as a WHEN clause and aborts from the trigger body,
    // while PostgreSQL needs a plpgsql function for the trigger to run. On both, the message
    // 'refused on purpose' is what the tests look for in the StoreError.
    Refusal(Database& db, const char* table, const char* column, int value) : db_(db), table_(table)
    {
        // For Refusal(db, "Records", "Rec_SensRecSN", 50) this is NEW.Rec_SensRecSN = 50, refusing
        // only the row numbered 50.
        const QByteArray when = QByteArray("NEW.") + column + " = " + QByteArray::number(value);
        if (db_.backend() == Backend::File) {
            db_.exec(("CREATE TRIGGER refusal BEFORE INSERT ON " + table_ + " WHEN " + when
                      + " BEGIN SELECT RAISE(ABORT, 'refused on purpose'); END")
                         .constData());
            return;
        }
        // OR REPLACE lets the function be defined again on a database that already has it.
        db_.exec("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                 "$$ BEGIN RAISE EXCEPTION 'refused on purpose'; END $$");
        db_.exec(("CREATE TRIGGER refusal BEFORE INSERT ON " + table_ + " FOR EACH ROW WHEN ("
                  + when + ") EXECUTE FUNCTION refuse()")
                     .constData());
    }

    // PostgreSQL scopes a trigger to its table, so its DROP needs ON table; the file backend's
    // DROP takes the name alone.
    void lift()
    {
        db_.exec(db_.backend() == Backend::File
                     ? "DROP TRIGGER refusal"
                     : ("DROP TRIGGER refusal ON " + table_).constData());
    }

  private:
    Database& db_;
    QByteArray table_;
};

TEST(Batch, AWriteRefusedInTheMiddleTakesItsTransactionBackAndTheConnectionGoesOn)
{
    // Each case runs write twice, first refused and then after lift, so it must be repeatable from
    // the same starting state. checkStored judges the second run.
    const struct {
        const char* what;
        const char* table;
        const char* column;
        int value;
        std::function<void(Database&)> write;
        std::function<void(Database&)> checkStored;
    } cases[] = {
        {"the 50th record of a half page", "Records", "Rec_SensRecSN", 50,
         [](Database& db) {
             // Rows 1 to 102 with the refusal at 50 make the failure land in the middle of the
             // half page, after 49 rows have been sent.
             storeRecords(db, kUnit, kSensor, 0, records(kHalfPageRows, 1),
                          {{7, 0}, kHalfPageRows});
         },
         [](Database& db) {
             EXPECT_EQ(db.scalar("SELECT COUNT(DISTINCT Rec_SensRecSN) FROM Records"),
                       kHalfPageRows);
             EXPECT_EQ(unitOnRecord(db, kUnit).recordsFiles.at(0).cursor.lastNumber, kHalfPageRows);
         }},
        {"the last event of a half page", "Events", "Event_SystemEventSN", 30,
         [](Database& db) {
             // events(30, 1) numbers 1 to 30, so refusing 30 fails the very last row of the batch.
             storeEvents(db, kUnit, events(30, 1), {{3, 16}, 30});
         },
         [](Database& db) {
             EXPECT_EQ(db.scalar("SELECT COUNT(DISTINCT Event_SystemEventSN) FROM Events"), 30);
             EXPECT_EQ(unitOnRecord(db, kUnit).eventCursor.lastNumber, 30);
         }},
        {"a sensor event before the sensor's condition", "Sensors_Events", "SeE_Eventnumber", 3,
         [](Database& db) { storeSensorState(db, sensorEvents(5), 33.0); },
         [](Database& db) {
             // The count is five, not seven, because the retried step mirrors its own five events
             // over the two the setup stored.
             EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Sensors_Events"), 5);
             EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Sensors_Current_Condition "
                                 "WHERE SeCC_Currvalue = 33"),
                       1);
         }},
    };
    for (const auto& c : cases) {
        testsupport::TestDatabase t;
        registerUnit(t.db);
        // Live rows exist before the refused write, so the comparison below shows a rollback
        // restores what was there, not just empty tables.
        storeSensorState(t.db, sensorEvents(2), 10.0);
        const QStringList before = test::dumpRows(t.db);
        Refusal refusal(t.db, c.table, c.column, c.value);
        try {
            c.write(t.db);
            ADD_FAILURE() << c.what << ": the refused write went through";
        } catch (const StoreError& e) {
            // The trigger's own message must come through inside the StoreError.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("refused on purpose")))
                << c.what << ": " << e.what();
        }
        // The failed batch must have closed its transaction; otherwise the retry below would run
        // inside it.
        EXPECT_FALSE(t.db.inTransaction()) << c.what;
        EXPECT_EQ(test::dumpRows(t.db), before) << c.what;
        // The same connection and its prepared statements take the write once it can be.
        refusal.lift();
        c.write(t.db);
        c.checkStored(t.db);
    }
}

// Rows stored without the cursor that records them would be stored again: a half page
// whose cursor row is gone is refused whole, and the connection goes on.
TEST(Batch, AHalfPageWhoseCursorRowIsGoneIsRefusedWhole)
{
    const struct {
        const char* what;
        const char* forget;
        std::function<void(Database&)> write;
    } cases[] = {
        {"records", "DELETE FROM Sensors_Info",
         [](Database& db) {
             storeRecords(db, kUnit, kSensor, 0, records(kHalfPageRows, 1),
                          {{7, 0}, kHalfPageRows});
         }},
        {"events", "DELETE FROM Systems_Info",
         [](Database& db) {
             storeEvents(db, kUnit, events(30, 1), {{3, 16}, 30});
         }},
    };
    for (const auto& c : cases) {
        testsupport::TestDatabase t;
        registerUnit(t.db);
        // Removes the row that would hold this write's cursor.
        t.db.exec(c.forget);
        try {
            c.write(t.db);
            ADD_FAILURE() << c.what << ": stored without a cursor";
        } catch (const StoreError& e) {
            // The refusal names the missing cursor row; no trigger is involved here.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("no row holds the")))
                << c.what << ": " << e.what();
        }
        EXPECT_FALSE(t.db.inTransaction()) << c.what;
        // Both tables are checked for either write: none of the half page may stay.
        EXPECT_EQ(t.db.scalar("SELECT COUNT(*) FROM Records"), 0) << c.what;
        EXPECT_EQ(t.db.scalar("SELECT COUNT(*) FROM Events"), 0) << c.what;
        // Registering the unit again brings back the cursor row, and the same connection then
        // takes the write.
        registerUnit(t.db);
        c.write(t.db);
    }
}

TEST(Batch, ABatchInsideAnOpenTransactionUndoesOnlyItsOwnWorkWhenAWriteIsRefused)
{
    testsupport::TestDatabase t;
    registerUnit(t.db);
    // This refusal of record 50 is never lifted, and the second storeRecords below stays under it.
    Refusal refusal(t.db, "Records", "Rec_SensRecSN", 50);
    // This transaction is opened without batching and belongs to the caller. storeRecords must
    // undo only its own work inside it.
    Transaction outer(t.db);
    testsupport::addPing(t.db, 0);
    // The half page reaches row 50 and throws.
    EXPECT_THROW(
        storeRecords(t.db, kUnit, kSensor, 0, records(kHalfPageRows, 1), {{7, 0}, kHalfPageRows}),
        StoreError);
    // The caller's transaction, with its first ping, is still open.
    EXPECT_TRUE(t.db.inTransaction());
    // Records 1 to 49 stay below the refused number, so this smaller half page succeeds.
    storeRecords(t.db, kUnit, kSensor, 0, records(49, 1), {{7, 0}, 49});
    testsupport::addPing(t.db, 0);
    outer.commit();
    // A second connection sees only what was committed: both pings, 49 records and the cursor at
    // 49, and nothing of the refused half page.
    Database other = t.another();
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM Terminal_Ping_Requests"), 2);
    EXPECT_EQ(other.scalar("SELECT COUNT(DISTINCT Rec_SensRecSN) FROM Records"), 49);
    EXPECT_EQ(unitOnRecord(other, kUnit).recordsFiles.at(0).cursor.lastNumber, 49);
}

TEST(Batch, AReadWaitsForTheWritesSentBeforeItInTheSameRoundTrip)
{
    testsupport::TestDatabase t;
    Transaction transaction(t.db, Batching::On);
    testsupport::addPing(t.db, 0);
    testsupport::addPing(t.db, 0);
    const std::int64_t before = t.db.roundTrips();
    // Reading the last id needs the server's answer, so the two queued inserts go with it: one
    // round trip on PostgreSQL, none counted elsewhere.
    const std::int64_t id = t.db.lastInsertRowId();
    EXPECT_EQ(t.db.roundTrips() - before, t.db.backend() == Backend::Postgres ? 1 : 0);
    // Reads inside the still-open transaction see its own inserts; another connection sees them
    // only after commit.
    EXPECT_EQ(testsupport::pingsAt(t.db, 0), 2);
    // The id read back is the second ping's, the highest in the table.
    EXPECT_EQ(t.db.scalar("SELECT MAX(TrmPingReq_Id) FROM Terminal_Ping_Requests"), id);
    transaction.commit();
    EXPECT_EQ(t.another().scalar("SELECT COUNT(*) FROM Terminal_Ping_Requests"), 2);
}

} // namespace
} // namespace store
