#include "store/logs.h"

namespace store {

namespace {

FileCursor readCursor(const Statement& s, int first)
{
    return {{s.integer(first), static_cast<int>(s.integer(first + 1))}, s.integer(first + 2)};
}

// Runs an UPDATE of a cursor whose parameters from 4 on are bound: the cursor goes to
// parameters 1..3. Rows stored without the cursor that records them would be stored
// again: a cursor row that is gone takes the rows back with it. The file asks how many
// rows the UPDATE changed. On PostgreSQL that answer would cost a round trip of its
// own in the middle of the batch, so the server checks instead: the UPDATE reports the
// rows it changed and a count of none fails the statement (a cast of text that is no
// number; the text depends on the count, so the planner cannot fold it and fail a
// statement that changed its row). The batch then rolls back whole, the rows with it,
// and the half page, its rows and cursor are sent together with their COMMIT.
void moveCursor(Database& db, const char* updateSql, const QString& key, int sensor,
                const FileCursor& cursor, const char* file)
{
    const bool onServer = db.backend() == Backend::Postgres;
    const QByteArray sql =
        onServer ? QByteArray("WITH moved AS (") + updateSql
                       + " RETURNING 1) SELECT CASE WHEN COUNT(*) > 0 THEN 1 ELSE CAST('no row "
                         "holds the "
                       + file + " cursor to move: ' || COUNT(*) AS INTEGER) END FROM moved"
                 : QByteArray(updateSql);
    Statement update = db.prepare(sql.constData());
    update.bind(1, cursor.page.pageSerial)
        .bind(2, cursor.page.pageBytes)
        .bind(3, cursor.lastNumber)
        .bind(4, key);
    if (sensor > 0)
        update.bind(5, sensor);
    update.run();
    if (!onServer && db.changes() == 0)
        throw StoreError(std::string("no row holds the ") + file + " cursor to move");
}

} // namespace

void storeEvents(Database& db, const QString& serial, const std::vector<EventRow>& rows,
                 const FileCursor& cursor)
{
    Transaction transaction(db, Batching::On);
    Statement insert =
        db.prepare("INSERT INTO Events (Event_SyI_Serialnumber, Event_EventSource, Event_Datetime, "
                   "Event_Value, Event_Condition, Event_SeI_Sensortype, Event_SystemEventSN) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const EventRow& row : rows) {
        insert.bind(1, serial)
            .bind(2, row.source)
            .bind(3, row.at)
            .bind(4, double(row.value))
            .bind(5, row.condition)
            .bind(6, row.sensorType)
            .bind(7, row.number)
            .run();
        insert.reset();
    }
    moveCursor(db,
               "UPDATE Systems_Info SET SyI_EventsTable_Lastpagesn = ?, "
               "SyI_EventsTable_Pagebyteswritten = ?, SyI_EventsTable_LastrecSN = ? "
               "WHERE SyI_Serialnumber = ?",
               serial, 0, cursor, "event");
    transaction.commit();
}

std::vector<int> UnitOnRecord::sensorsInUse() const
{
    std::vector<int> numbers;
    for (const RecordsFile& file : recordsFiles)
        numbers.push_back(file.sensor);
    return numbers;
}

UnitOnRecord unitOnRecord(Database& db, const QString& serial)
{
    enum Kind { Mains, Sensor, Unit };
    Statement q =
        db.prepare("SELECT 0, PmI_Powernumber, 0, 0, 0, 0, 0 FROM Powermonitoring_Info "
                   "WHERE PmI_SyI_Serialnumber = ? AND PmI_Used = ? "
                   "UNION ALL SELECT 1, SeI_Sensornumber, SeI_Sensortype, SeI_Used, "
                   "SeI_RecordsTable_Lastpagesn, SeI_RecordsTable_Pagebyteswritten, "
                   "SeI_RecordsTable_LastrecSN FROM Sensors_Info WHERE SeI_SyI_Serialnumber = ? "
                   "UNION ALL SELECT 2, 0, 0, 0, SyI_EventsTable_Lastpagesn, "
                   "SyI_EventsTable_Pagebyteswritten, SyI_EventsTable_LastrecSN FROM Systems_Info "
                   "WHERE SyI_Serialnumber = ? ORDER BY 1, 2");
    q.bind(1, serial).bind(2, 1).bind(3, serial).bind(4, serial);
    UnitOnRecord unit;
    while (q.step()) {
        const int number = static_cast<int>(q.integer(1));
        switch (static_cast<Kind>(q.integer(0))) {
        case Mains:
            unit.mainsInUse.push_back(number);
            break;
        case Sensor: {
            const int type = static_cast<int>(q.integer(2));
            unit.sensorTypes.push_back({number, type});
            if (q.integer(3) == 1)
                unit.recordsFiles.push_back({number, type, readCursor(q, 4)});
            break;
        }
        case Unit:
            unit.eventCursor = readCursor(q, 4);
            break;
        }
    }
    return unit;
}

void storeRecords(Database& db, const QString& serial, int sensor, int sensorType,
                  const std::vector<RecordRow>& rows, const FileCursor& cursor)
{
    Transaction transaction(db, Batching::On);
    Statement insert =
        db.prepare("INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, "
                   "Rec_Datetime, Rec_Value, Rec_Sensortype, Rec_SensRecSN) "
                   "VALUES (?, ?, ?, ?, ?, ?)");
    for (const RecordRow& row : rows) {
        insert.bind(1, serial)
            .bind(2, sensor)
            .bind(3, row.at)
            .bind(4, double(row.value))
            .bind(5, sensorType)
            .bind(6, row.number)
            .run();
        insert.reset();
    }
    moveCursor(db,
               "UPDATE Sensors_Info SET SeI_RecordsTable_Lastpagesn = ?, "
               "SeI_RecordsTable_Pagebyteswritten = ?, SeI_RecordsTable_LastrecSN = ? "
               "WHERE SeI_SyI_Serialnumber = ? AND SeI_Sensornumber = ?",
               serial, sensor, cursor, "records");
    transaction.commit();
}

} // namespace store
