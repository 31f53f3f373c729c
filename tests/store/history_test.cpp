// The permanent logs as a terminal reads them: records over a period, the event log
// page by page, and a unit's mains events.

#include "store/history.h"

#include "store/live_state.h"
#include "store/logs.h"
#include "store/systems.h"
#include "store_test_support.h"
#include "support/rows.h"
#include "support/test_database.h"

#include <QTimeZone>
#include <tuple>

#include <gtest/gtest.h>

namespace store {
namespace {

const QString kUnit = QStringLiteral("A1000001");
const QString kOther = QStringLiteral("A1000002");

// Builds a time in March 2024 with no zone, giving a local QDateTime like the stored local text.
QDateTime at(int day, int hour, int minute = 0, int second = 0)
{
    return {QDate(2024, 3, day), QTime(hour, minute, second)};
}

// Records of sensor 1 of kUnit, with neighbours that must never show: another sensor
// and another unit at the same times.
void storeSampleRecords(Database& db)
{
    // Sensors 1 and 2 of kUnit and sensor 1 of kOther all exist. Only kUnit's sensor 1 gets the
    // five rows numbered 1 to 5.
    testsupport::addSensor(db, kUnit, 1, true, 0, 0);
    testsupport::addSensor(db, kUnit, 2, true, 0, 0);
    testsupport::addSensor(db, kOther, 1, true, 0, 0);
    // Two rows share a second, stored out of the order of their numbers.
    storeRecords(db, kUnit, 1, 0,
                 {{at(1, 10), 20.5f, 1},
                  {at(1, 11), 21.0f, 3},
                  {at(1, 11), 21.5f, 2},
                  {at(2, 9), 19.0f, 4},
                  {at(3, 8), 18.0f, 5}},
                 {{1, 100}, 5});
    // Each neighbour gets one row at 1 Mar 11:00, the same second as kUnit's rows 2 and 3, so any
    // leak of sensor or unit would show in the results.
    storeRecords(db, kUnit, 2, 0, {{at(1, 11), 50.0f, 1}}, {{1, 10}, 1});
    storeRecords(db, kOther, 1, 0, {{at(1, 11), 60.0f, 1}}, {{1, 10}, 1});
}

// Collects the numbers forEachRecord yields, returning true each time so the walk covers the whole
// period.
std::vector<std::int64_t> recordNumbers(Database& db, const QString& serial, int sensor,
                                        const LocalPeriod& period)
{
    std::vector<std::int64_t> numbers;
    forEachRecord(db, serial, sensor, period, [&](const RecordPoint& point) {
        numbers.push_back(point.number);
        return true;
    });
    return numbers;
}

struct PeriodCase {
    const char* what;
    LocalPeriod period;
    std::vector<std::int64_t> numbers;
};

// Rows come in time order, then by number, so at 1 Mar 11:00 row 2 precedes row 3. Moving either
// bound one second inward drops the rows on it, and a null bound leaves that side open. The +5 h
// zone still selects 2 Mar 09:00 to 3 Mar 08:00 as written.
TEST(RecordsHistory, ThePeriodsRecordsInTimeThenNumberOrderBothEndsIncluded)
{
    testsupport::TestDatabase t;
    storeSampleRecords(t.db);
    const QTimeZone east(5 * 3600);
    const std::vector<PeriodCase> cases = {
        {"everything", {at(1, 0), at(31, 23, 59, 59)}, {1, 2, 3, 4, 5}},
        {"both ends exactly on rows", {at(1, 11), at(2, 9)}, {2, 3, 4}},
        {"a second inside each end", {at(1, 11, 0, 1), at(2, 8, 59, 59)}, {}},
        {"from after to", {at(3, 0), at(1, 0)}, {}},
        {"no start", {QDateTime(), at(1, 11)}, {1, 2, 3}},
        {"no end", {at(2, 9), QDateTime()}, {4, 5}},
        {"the date and time as given, whatever the zone",
         {QDateTime(QDate(2024, 3, 2), QTime(9, 0), east),
          QDateTime(QDate(2024, 3, 3), QTime(8, 0), east)},
         {4, 5}},
    };
    for (const PeriodCase& c : cases)
        EXPECT_EQ(recordNumbers(t.db, kUnit, 1, c.period), c.numbers) << c.what;
    // An unknown unit yields nothing.
    EXPECT_TRUE(recordNumbers(t.db, QStringLiteral("A9"), 1, cases[0].period).empty());
}

TEST(RecordsHistory, RowsCarryTheirTimeAndValueAndTheCallerMayStopEarly)
{
    testsupport::TestDatabase t;
    storeSampleRecords(t.db);
    std::vector<RecordPoint> seen;
    // The callback returns false once two rows are seen, so the walk stops there. The second row
    // is number 2 with 21.5, again by number within 11:00.
    forEachRecord(t.db, kUnit, 1, {at(1, 0), at(31, 0)}, [&](const RecordPoint& point) {
        seen.push_back(point);
        return seen.size() < 2;
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(QDateTime(seen[0].date, seen[0].time), at(1, 10));
    EXPECT_DOUBLE_EQ(seen[0].value, 20.5);
    EXPECT_EQ(QDateTime(seen[1].date, seen[1].time), at(1, 11));
    EXPECT_DOUBLE_EQ(seen[1].value, 21.5);
    EXPECT_EQ(seen[1].number, 2);
}

TEST(RecordsHistory, TheSpanIsTheOldestAndNewestRecordOfTheSensor)
{
    testsupport::TestDatabase t;
    // An empty database has no span; sensor 2's one record gives from equal to to; sensor 3 has no
    // records.
    EXPECT_EQ(recordsSpan(t.db, kUnit, 1), std::nullopt);
    storeSampleRecords(t.db);
    const std::optional<LocalPeriod> span = recordsSpan(t.db, kUnit, 1);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->from, at(1, 10));
    EXPECT_EQ(span->to, at(3, 8));
    const std::optional<LocalPeriod> single = recordsSpan(t.db, kUnit, 2);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->from, single->to);
    EXPECT_EQ(recordsSpan(t.db, kUnit, 3), std::nullopt);
}

// Over 1 Mar 00:00 to 3 Mar 23:59:59, 3 buckets are one day each: day 1 holds 20.5, 21.0 and 21.5.
// With 6 half-day buckets, those rows land in bucket 0, 2 Mar 09:00 in bucket 2 and 3 Mar 08:00 in
// bucket 4; empty buckets 1, 3 and 5 are omitted. 1 Mar 11:00 to 2 Mar 09:00 splits into two
// 11-hour buckets, and the row exactly at the end is in bucket 1.
TEST(RecordsHistory, BucketsHoldTheLowestAndHighestValueOfEachStretchThatHasRecords)
{
    testsupport::TestDatabase t;
    storeSampleRecords(t.db);
    const auto buckets = [&](const LocalPeriod& period, int count) {
        std::vector<std::tuple<int, double, double, std::int64_t>> out;
        for (const RecordBucket& b : recordBuckets(t.db, kUnit, 1, period, count))
            out.emplace_back(b.bucket, b.low, b.high, b.count);
        return out;
    };
    using Rows = std::vector<std::tuple<int, double, double, std::int64_t>>;
    // Three days in three buckets; the other sensor and unit never count.
    EXPECT_EQ(buckets({at(1, 0), at(3, 23, 59, 59)}, 3),
              (Rows{{0, 20.5, 21.5, 3}, {1, 19.0, 19.0, 1}, {2, 18.0, 18.0, 1}}));
    // Half days: the empty ones are left out.
    EXPECT_EQ(buckets({at(1, 0), at(3, 23, 59, 59)}, 6),
              (Rows{{0, 20.5, 21.5, 3}, {2, 19.0, 19.0, 1}, {4, 18.0, 18.0, 1}}));
    // Both ends included: a row on the last second falls in the last bucket.
    EXPECT_EQ(buckets({at(1, 11), at(2, 9)}, 2), (Rows{{0, 21.0, 21.5, 2}, {1, 19.0, 19.0, 1}}));
    // An open end, a count of 0 or a sensor without records gives no buckets.
    EXPECT_TRUE(buckets({at(1, 0), QDateTime()}, 3).empty());
    EXPECT_TRUE(buckets({at(1, 0), at(3, 0)}, 0).empty());
    EXPECT_TRUE(recordBuckets(t.db, kUnit, 3, {at(1, 0), at(3, 0)}, 3).empty());
}

// Events of two units: kUnit's own (source 21) and its sensors', and one of kOther.
void storeSampleEvents(Database& db)
{
    // Both units are registered as used before their events are stored.
    for (const QString& serial : {kUnit, kOther}) {
        RegisteredUnit unit;
        unit.serialNumber = serial;
        unit.used = true;
        writeRegisteredUnit(db, unit);
    }
    storeEvents(db, kUnit,
                {{21, at(1, 8), 0.0f, 1, 0, 1},
                 {2, at(1, 9), 31.5f, 2, 0, 2},
                 {21, at(2, 9), 0.0f, 3, 0, 3},
                 {1, at(2, 9), -3.0f, 1, 1, 4},
                 {3, at(3, 7), 12.0f, 0, 2, 5}},
                {{1, 80}, 5});
    storeEvents(db, kOther, {{21, at(2, 10), 0.0f, 4, 0, 1}}, {{1, 16}, 1});
}

// All of March 2024, up to its last second.
const LocalPeriod kMarch{at(1, 0), at(31, 23, 59, 59)};

std::vector<std::int64_t> numbersOf(const std::vector<EventLogRow>& rows)
{
    std::vector<std::int64_t> numbers;
    for (const EventLogRow& row : rows)
        numbers.push_back(row.number);
    return numbers;
}

struct FilterCase {
    const char* what;
    EventFilter filter;
    std::vector<std::int64_t> newestFirst; // Event_SystemEventSN
};

// Newest first: kOther's event 1 at 2 Mar 10:00 falls between kUnit's 5 (3 Mar) and 4 (2 Mar
// 09:00). Events 3 and 4 share 09:00, and 4 comes first. Source 21 counts as the unit's own; the
// other sources count as sensors'. countEvents, eventsPage and forEachEvent must agree.
TEST(EventsHistory, FiltersByUnitPeriodAndKindNewestFirst)
{
    testsupport::TestDatabase t;
    storeSampleEvents(t.db);
    const std::vector<FilterCase> cases = {
        {"every unit", {QString(), kMarch, EventKind::All}, {5, 1, 4, 3, 2, 1}},
        {"one unit", {kUnit, kMarch, EventKind::All}, {5, 4, 3, 2, 1}},
        {"the unit's own", {kUnit, kMarch, EventKind::Unit}, {3, 1}},
        {"its sensors'", {kUnit, kMarch, EventKind::Sensor}, {5, 4, 2}},
        {"every unit's own", {QString(), kMarch, EventKind::Unit}, {1, 3, 1}},
        {"both ends included", {kUnit, {at(1, 9), at(2, 9)}, EventKind::All}, {4, 3, 2}},
        {"an empty period", {kUnit, {at(4, 0), at(5, 0)}, EventKind::All}, {}},
        {"an unknown unit", {QStringLiteral("A9"), kMarch, EventKind::All}, {}},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(countEvents(t.db, c.filter), std::int64_t(c.newestFirst.size())) << c.what;
        EXPECT_EQ(numbersOf(eventsPage(t.db, c.filter, 0, 100)), c.newestFirst) << c.what;
        std::vector<std::int64_t> oldestFirst;
        forEachEvent(t.db, c.filter, [&](const EventLogRow& row) {
            // forEachEvent streams oldest first, so inserting each row at the front rebuilds the
            // newest-first order for comparison.
            oldestFirst.insert(oldestFirst.begin(), row.number);
            return true;
        });
        EXPECT_EQ(oldestFirst, c.newestFirst) << c.what << ", streamed oldest first";
    }
}

TEST(EventsHistory, PagesFollowEachOtherAndEndEmpty)
{
    testsupport::TestDatabase t;
    storeSampleEvents(t.db);
    const EventFilter filter{kUnit, kMarch, EventKind::All};
    struct Page {
        std::int64_t offset;
        int limit;
        std::vector<std::int64_t> numbers;
    };
    // Pages of 2 step through 5, 4 | 3, 2 | 1. An offset at or past the end, or a limit of 0,
    // gives an empty page.
    const std::vector<Page> pages = {
        {0, 2, {5, 4}}, {2, 2, {3, 2}}, {4, 2, {1}}, {5, 2, {}}, {500, 2, {}}, {0, 0, {}},
    };
    for (const Page& p : pages)
        EXPECT_EQ(numbersOf(eventsPage(t.db, filter, p.offset, p.limit)), p.numbers)
            << "offset " << p.offset << ", limit " << p.limit;
}

TEST(EventsHistory, RowsCarryEveryColumnAndTheCallerMayStopEarly)
{
    testsupport::TestDatabase t;
    storeSampleEvents(t.db);
    std::vector<EventLogRow> seen;
    // Returning false keeps only the first sensor event oldest first: number 2, source 2 at 1 Mar
    // 09:00. Its fields match that stored tuple in order.
    forEachEvent(t.db, {kUnit, kMarch, EventKind::Sensor}, [&](const EventLogRow& row) {
        seen.push_back(row);
        return false;
    });
    ASSERT_EQ(seen.size(), 1u);
    const EventLogRow& row = seen[0];
    EXPECT_EQ(row.serial, kUnit);
    EXPECT_EQ(row.source, 2);
    EXPECT_EQ(row.at, at(1, 9));
    EXPECT_DOUBLE_EQ(row.value, 31.5);
    EXPECT_EQ(row.condition, 2);
    EXPECT_EQ(row.sensorType, 0);
    EXPECT_EQ(row.number, 2);
}

TEST(MainsHistory, TheUnitsMainsEventsByNumberWithTimeOrCounter)
{
    testsupport::TestDatabase t;
    EXPECT_TRUE(mainsEvents(t.db, kUnit).empty());
    // The second event has no time, only a counter of 42. The rows read back numbered 1 and 2 in
    // the order given, and kOther's event never shows.
    mirrorMainsEvents(t.db, kUnit, {{1, {at(1, 8), std::nullopt}, 3}, {0, {QDateTime(), 42}, 0}});
    mirrorMainsEvents(t.db, kOther, {{1, {at(1, 9), std::nullopt}, 3}});

    const std::vector<MainsEventRow> events = mainsEvents(t.db, kUnit);

    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].serial, kUnit);
    EXPECT_EQ(events[0].number, 1);
    EXPECT_EQ(events[0].powerCondition, 1);
    EXPECT_EQ(events[0].at, at(1, 8));
    EXPECT_EQ(events[0].counter, std::nullopt);
    EXPECT_EQ(events[1].number, 2);
    EXPECT_EQ(events[1].powerCondition, 0);
    EXPECT_FALSE(events[1].at.isValid());
    EXPECT_EQ(events[1].counter, 42);
}

} // namespace
} // namespace store
