#pragma once
// What the download of the units' paged files reads and writes: the units' write
// positions as the status and sensor steps find them, sensor rows with their types,
// and the Events and Records rows read back as plain values.

#include "polling/visit.h"
#include "sim/memory_file.h"
#include "sim/unit.h"
#include "store/database.h"
#include "store/logs.h"

#include <QString>
#include <cstdint>
#include <ostream>
#include <vector>

namespace testsupport {
namespace link = veltrano::link;

inline link::FilePointers filePointers(const sim::FilePosition& p)
{
    return {p.firstPage, p.lastPage, {p.lastPageSerial, p.bytesWritten}};
}

// A sensor row as registration writes it: in use, of a type, nothing copied yet.
inline void addTypedSensor(store::Database& db, const QString& serial, int number, int type)
{
    db.prepare("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensortype, "
               "SeI_Used, SeI_RecordsTable_Pagebyteswritten, SeI_RecordsTable_Lastpagesn, "
               "SeI_RecordsTable_LastrecSN) VALUES (?, ?, ?, 1, 0, 0, 0)")
        .bind(1, serial)
        .bind(2, number)
        .bind(3, type)
        .run();
}

// Stands in for the status and sensor steps: where the unit writes its event file
// and the records files of `sensors`, straight from the simulated memory.
inline polling::VisitStep positionsStep(sim::Unit& unit, std::vector<int> sensors)
{
    return {QStringLiteral("positions"), [&unit, sensors](polling::VisitContext& context) {
                unit.advanceMemory();
                context.facts.eventFile = filePointers(unit.eventFile().position());
                for (const int sensor : sensors)
                    context.facts.records.push_back(
                        {sensor, filePointers(unit.recordsFile(sensor - 1).position())});
                return link::Result::Ok;
            }};
}

// Stands in for the status step of a unit that reports system fault 2.
inline polling::VisitStep blockDownloadsStep()
{
    return {QStringLiteral("block downloads"), [](polling::VisitContext& context) {
                context.facts.downloadsBlocked = true;
                return link::Result::Ok;
            }};
}

// Stops a simulated unit from writing on its own, so that a test decides what its
// memory holds: no events, no input logging.
inline void quietMemory(sim::Unit& unit)
{
    unit.config().eventMinutes = 0;
    unit.config().sensors = {sim::SensorInput{}};
}

struct EventRowText {
    int source = 0;
    QString at;
    double value = 0;
    int condition = 0;
    int sensorType = 0;
    std::int64_t number = 0;

    bool operator==(const EventRowText&) const = default;
};

inline void PrintTo(const EventRowText& r, std::ostream* os)
{
    *os << "#" << r.number << " source " << r.source << " at " << r.at.toStdString() << " value "
        << r.value << " condition " << r.condition << " type " << r.sensorType;
}

inline std::vector<EventRowText> eventRows(store::Database& db, const QString& serial)
{
    store::Statement q = db.prepare(
        "SELECT Event_EventSource, Event_Datetime, Event_Value, Event_Condition, "
        "Event_SeI_Sensortype, Event_SystemEventSN FROM Events WHERE Event_SyI_Serialnumber = ? "
        "ORDER BY Event_SystemEventSN");
    q.bind(1, serial);
    std::vector<EventRowText> rows;
    while (q.step())
        rows.push_back({int(q.integer(0)), q.text(1), q.real(2), int(q.integer(3)),
                        int(q.integer(4)), q.integer(5)});
    return rows;
}

struct RecordRowText {
    QString at;
    double value = 0;
    int sensorType = 0;
    std::int64_t number = 0;

    bool operator==(const RecordRowText&) const = default;
};

inline void PrintTo(const RecordRowText& r, std::ostream* os)
{
    *os << "#" << r.number << " at " << r.at.toStdString() << " value " << r.value << " type "
        << r.sensorType;
}

inline std::vector<RecordRowText> recordRows(store::Database& db, const QString& serial, int sensor)
{
    store::Statement q =
        db.prepare("SELECT Rec_Datetime, Rec_Value, Rec_Sensortype, Rec_SensRecSN FROM Records "
                   "WHERE Rec_SyI_Serialnumber = ? AND Rec_SeI_Sensornumber = ? "
                   "ORDER BY Rec_SensRecSN");
    q.bind(1, serial).bind(2, sensor);
    std::vector<RecordRowText> rows;
    while (q.step())
        rows.push_back({q.text(0), q.real(1), int(q.integer(2)), q.integer(3)});
    return rows;
}

// The database's text of a unit's clock reading.
inline QString dbText(const QDateTime& shown)
{
    return shown.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace testsupport
