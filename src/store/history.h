#pragma once
// The permanent logs as a terminal reads them: measurement records of a sensor over a
// period, streamed row by row so that a year is never held in memory, and the event
// log page by page. Times are the units' local times as stored; a period is given as
// the stored text form ("YYYY-MM-DD HH:MM:SS"), both ends included; an end left
// invalid does not bound that side.

#include "store/database.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace store {

struct LocalPeriod {
    QDateTime from; // local date-times without a zone (Qt::LocalTime is not assumed)
    QDateTime to;
};

// One stored record. Its time as stored, the unit's local wall clock, is kept as a
// date and a time of day: a QDateTime of the computer's own zone would cost a
// time-zone look-up a row and mean nothing more.
struct RecordPoint {
    QDate date;
    QTime time;
    double value = 0;
    std::int64_t number = 0; // Rec_SensRecSN
};

// The sensor's records with from <= Rec_Datetime <= to, ordered by Rec_Datetime then
// Rec_SensRecSN. `row` returns false to stop early. Rows are read one at a time (those
// of one second together).
void forEachRecord(Database& db, const QString& serial, int sensor, const LocalPeriod& period,
                   const std::function<bool(const RecordPoint&)>& row);

// Oldest and newest Rec_Datetime of a sensor; nullopt when it has no records.
[[nodiscard]] std::optional<LocalPeriod> recordsSpan(Database& db, const QString& serial,
                                                     int sensor);

// One stretch of a period as the database itself thins a sensor's records.
struct RecordBucket {
    int bucket = 0; // 0 .. buckets - 1, from the start of the period
    double low = 0;
    double high = 0;
    std::int64_t count = 0;
};

// The database's own thinning of a sensor's records: the period cut into `buckets`
// stretches of equal wall-clock length, and for each stretch that holds records their
// lowest and highest Rec_Value, by bucket number; one aggregate query. This is the
// reference a terminal's thinned chart is measured against (bench/web_bench.cpp).
// Both ends of the period must be valid and `buckets` at least 1, else there are none.
[[nodiscard]] std::vector<RecordBucket> recordBuckets(Database& db, const QString& serial,
                                                      int sensor, const LocalPeriod& period,
                                                      int buckets);

// Which events a page of the log holds.
enum class EventKind { All, Unit, Sensor };
struct EventFilter {
    QString serial; // empty: every unit
    LocalPeriod period;
    EventKind kind = EventKind::All;
};

struct EventLogRow {
    QString serial;
    int source = 0; // Event_EventSource: sensor number, or 21 for the unit itself
    QDateTime at;
    double value = 0;
    int condition = 0;
    int sensorType = 0;
    std::int64_t number = 0; // Event_SystemEventSN
};

[[nodiscard]] std::int64_t countEvents(Database& db, const EventFilter& filter);
// Newest first (Event_Datetime, then Event_SystemEventSN, descending): `limit` rows
// after skipping `offset`.
[[nodiscard]] std::vector<EventLogRow> eventsPage(Database& db, const EventFilter& filter,
                                                  std::int64_t offset, int limit);
// Every event of the filter, oldest first, one row at a time; `row` returns false to
// stop.
void forEachEvent(Database& db, const EventFilter& filter,
                  const std::function<bool(const EventLogRow&)>& row);

// The unit's mains events as it lists them now (Powermonitoring_Events), by number.
struct MainsEventRow {
    QString serial;
    int number = 0;
    int powerCondition = 0;
    QDateTime at;                        // invalid for a counter entry
    std::optional<std::int64_t> counter; // PmE_BeforeCounter
};
[[nodiscard]] std::vector<MainsEventRow> mainsEvents(Database& db, const QString& serial);

} // namespace store
