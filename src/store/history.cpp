#include "store/history.h"

#include <QByteArray>
#include <QTimeZone>
#include <algorithm>

namespace store {

namespace {

constexpr char kDateTimeFormat[] = "yyyy-MM-dd HH:mm:ss";
// What an invalid end of a period stands for: no bound on that side.
constexpr char kEarliest[] = "0001-01-01 00:00:00";
constexpr char kLatest[] = "9999-12-31 23:59:59";

// The stored text form of a period's end: the date and the time as given, never moved
// into another zone, since the rows hold the units' own local times.
QString periodEnd(const QDateTime& t, const char* open)
{
    return t.isValid() ? t.toString(QString::fromLatin1(kDateTimeFormat))
                       : QString::fromLatin1(open);
}

// Binds a period's ends to parameters `first` and `first + 1`; returns the next.
int bindPeriod(Statement& s, const LocalPeriod& period, int first)
{
    s.bind(first, periodEnd(period.from, kEarliest)).bind(first + 1, periodEnd(period.to, kLatest));
    return first + 2;
}

constexpr int kUnitSource = 21;

constexpr char kEventColumns[] =
    "SELECT Event_SyI_Serialnumber, Event_EventSource, Event_Datetime, Event_Value, "
    "Event_Condition, Event_SeI_Sensortype, Event_SystemEventSN FROM Events";

// The filter as SQL made of fixed pieces only; bindFilter binds its values in order.
// With a unit and a kind the index (serial, source, time) narrows the rows.
QByteArray eventsWhere(const EventFilter& filter)
{
    QByteArray sql(" WHERE Event_Datetime >= ? AND Event_Datetime <= ?");
    if (!filter.serial.isEmpty())
        sql.append(" AND Event_SyI_Serialnumber = ?");
    switch (filter.kind) {
    case EventKind::All:
        break;
    case EventKind::Unit:
        sql.append(" AND Event_EventSource = ?");
        break;
    case EventKind::Sensor:
        sql.append(" AND Event_EventSource <> ?");
        break;
    }
    return sql;
}

// Returns the next free parameter.
int bindFilter(Statement& s, const EventFilter& filter)
{
    int next = bindPeriod(s, filter.period, 1);
    if (!filter.serial.isEmpty())
        s.bind(next++, filter.serial);
    if (filter.kind != EventKind::All)
        s.bind(next++, kUnitSource);
    return next;
}

// Events of one time keep a fixed order across pages: the unit and the source
// decide between rows that share a time and a number.
QByteArray eventsQuery(const EventFilter& filter, const char* direction)
{
    QByteArray sql = QByteArray(kEventColumns).append(eventsWhere(filter));
    const char* separator = " ORDER BY ";
    for (const char* column :
         {"Event_Datetime", "Event_SystemEventSN", "Event_SyI_Serialnumber", "Event_EventSource"}) {
        sql.append(separator).append(column).append(' ').append(direction);
        separator = ", ";
    }
    return sql;
}

EventLogRow readEvent(const Statement& s)
{
    return {s.text(0),   static_cast<int>(s.integer(1)), fromDbDateTime(s.text(2)),
            s.real(3),   static_cast<int>(s.integer(4)), static_cast<int>(s.integer(5)),
            s.integer(6)};
}

} // namespace

void forEachRecord(Database& db, const QString& serial, int sensor, const LocalPeriod& period,
                   const std::function<bool(const RecordPoint&)>& row)
{
    // The index gives the rows in time order, so the first row comes without reading
    // the whole period. Rows of one second (a repeated hour, a clock set back) are put
    // in number order here: the database's sorter for that part of the order cost a
    // third of the read.
    Statement q = db.prepare("SELECT Rec_Datetime, Rec_Value, Rec_SensRecSN FROM Records "
                             "WHERE Rec_SyI_Serialnumber = ? AND Rec_SeI_Sensornumber = ? "
                             "AND Rec_Datetime >= ? AND Rec_Datetime <= ? ORDER BY Rec_Datetime");
    q.bind(1, serial).bind(2, sensor);
    bindPeriod(q, period, 3);
    QString secondText;
    std::vector<RecordPoint> second;
    const auto giveSecond = [&] {
        // Mostly a single row: no sort (a stable sort takes a buffer even for one).
        if (second.size() > 1)
            std::stable_sort(
                second.begin(), second.end(),
                [](const RecordPoint& a, const RecordPoint& b) { return a.number < b.number; });
        for (const RecordPoint& point : second)
            if (!row(point))
                return false;
        second.clear();
        return true;
    };
    while (q.step()) {
        QString text = q.text(0);
        if (text != secondText) {
            if (!giveSecond())
                return;
            secondText = std::move(text);
        }
        const StoredTime at = readStoredTime(secondText);
        second.push_back({at.date, at.time, q.real(1), q.integer(2)});
    }
    giveSecond();
}

std::optional<LocalPeriod> recordsSpan(Database& db, const QString& serial, int sensor)
{
    // One aggregate per query: each is then a single look into the index.
    Statement q = db.prepare("SELECT (SELECT MIN(Rec_Datetime) FROM Records "
                             "WHERE Rec_SyI_Serialnumber = ? AND Rec_SeI_Sensornumber = ?), "
                             "(SELECT MAX(Rec_Datetime) FROM Records "
                             "WHERE Rec_SyI_Serialnumber = ? AND Rec_SeI_Sensornumber = ?)");
    q.bind(1, serial).bind(2, sensor).bind(3, serial).bind(4, sensor);
    if (!q.step() || q.isNull(0) || q.isNull(1))
        return std::nullopt;
    return LocalPeriod{fromDbDateTime(q.text(0)), fromDbDateTime(q.text(1))};
}

std::vector<RecordBucket> recordBuckets(Database& db, const QString& serial, int sensor,
                                        const LocalPeriod& period, int buckets)
{
    std::vector<RecordBucket> out;
    if (!period.from.isValid() || !period.to.isValid() || buckets < 1)
        return out;
    // Seconds of the wall clock read as if it were UTC, as both engines count a stored
    // time without a zone; the span takes in the last second of the period.
    const auto seconds = [](const QDateTime& t) {
        return QDateTime(t.date(), t.time(), QTimeZone::utc()).toSecsSinceEpoch();
    };
    const std::int64_t first = seconds(period.from);
    const std::int64_t span = std::max<std::int64_t>(seconds(period.to) - first + 1, 1);
    // The file keeps times as text, the server as timestamps: the one piece of SQL
    // that tells them apart is the time as seconds.
    const char* sql =
        db.backend() == Backend::File
            ? "SELECT (CAST(strftime('%s', Rec_Datetime) AS INTEGER) - ?) * ? / ? AS bucket, "
              "MIN(Rec_Value), MAX(Rec_Value), COUNT(*) FROM Records "
              "WHERE Rec_SyI_Serialnumber = ? AND Rec_SeI_Sensornumber = ? "
              "AND Rec_Datetime >= ? AND Rec_Datetime <= ? GROUP BY bucket ORDER BY bucket"
            : "SELECT (CAST(EXTRACT(EPOCH FROM Rec_Datetime) AS BIGINT) - ?) * ? / ? AS bucket, "
              "MIN(Rec_Value), MAX(Rec_Value), COUNT(*) FROM Records "
              "WHERE Rec_SyI_Serialnumber = ? AND Rec_SeI_Sensornumber = ? "
              "AND Rec_Datetime >= ? AND Rec_Datetime <= ? GROUP BY bucket ORDER BY bucket";
    Statement q = db.prepare(sql);
    q.bind(1, first).bind(2, buckets).bind(3, span).bind(4, serial).bind(5, sensor);
    bindPeriod(q, period, 6);
    while (q.step())
        out.push_back({static_cast<int>(q.integer(0)), q.real(1), q.real(2), q.integer(3)});
    return out;
}

std::int64_t countEvents(Database& db, const EventFilter& filter)
{
    Statement q = db.prepare(
        QByteArray("SELECT COUNT(*) FROM Events").append(eventsWhere(filter)).constData());
    bindFilter(q, filter);
    return q.step() ? q.integer(0) : 0;
}

std::vector<EventLogRow> eventsPage(Database& db, const EventFilter& filter, std::int64_t offset,
                                    int limit)
{
    std::vector<EventLogRow> rows;
    if (limit <= 0)
        return rows;
    Statement q = db.prepare(eventsQuery(filter, "DESC").append(" LIMIT ? OFFSET ?").constData());
    const int next = bindFilter(q, filter);
    q.bind(next, limit).bind(next + 1, std::max<std::int64_t>(offset, 0));
    while (q.step())
        rows.push_back(readEvent(q));
    return rows;
}

void forEachEvent(Database& db, const EventFilter& filter,
                  const std::function<bool(const EventLogRow&)>& row)
{
    Statement q = db.prepare(eventsQuery(filter, "ASC").constData());
    bindFilter(q, filter);
    while (q.step()) {
        if (!row(readEvent(q)))
            return;
    }
}

std::vector<MainsEventRow> mainsEvents(Database& db, const QString& serial)
{
    Statement q = db.prepare("SELECT PmE_SyI_Serialnumber, PmE_Eventnumber, "
                             "PmE_Eventpowercondition, PmE_Recordeddatetime, PmE_BeforeCounter "
                             "FROM Powermonitoring_Events WHERE PmE_SyI_Serialnumber = ? "
                             "ORDER BY PmE_Eventnumber");
    q.bind(1, serial);
    std::vector<MainsEventRow> rows;
    while (q.step()) {
        MainsEventRow event{q.text(0), static_cast<int>(q.integer(1)),
                            static_cast<int>(q.integer(2)), fromDbDateTime(q.text(3)),
                            std::nullopt};
        if (!q.isNull(4))
            event.counter = q.integer(4);
        rows.push_back(std::move(event));
    }
    return rows;
}

} // namespace store
