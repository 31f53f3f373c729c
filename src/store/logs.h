#pragma once
// Typed access to the permanent logs (Events, Records) and to what their download
// needs: the server's cursor of each file (Systems_Info, Sensors_Info). The rows of
// a half page are stored together with the cursor that records them as taken, in one
// transaction: a crash, a power cut or a full disk leaves either both or neither.

#include "store/database.h"
#include "store/live_state.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace store {

// How far the server has copied a paged file: the page being read and the bytes of
// it taken, and the running number of the last row stored from the file.
struct FileCursor {
    PagePosition page;
    std::int64_t lastNumber = 0;
};

// ---- event log ----

// SeI_Sensortype of each sensor row of the unit: (sensor number, type).
struct SensorType {
    int sensor = 0;
    int type = 0;
};

struct EventRow {
    int source = 0; // sensor number, or 21 for an event of the unit itself
    QDateTime at;
    float value = 0.0f;
    int condition = 0;
    int sensorType = 0;
    std::int64_t number = 0; // Event_SystemEventSN
};
// Appends the rows and moves the unit's event cursor, all or nothing.
void storeEvents(Database& db, const QString& serial, const std::vector<EventRow>& rows,
                 const FileCursor& cursor);

// ---- measurement records ----

// A sensor in use with its records cursor.
struct RecordsFile {
    int sensor = 0;
    int sensorType = 0;
    FileCursor cursor;
};

// What the database holds of a unit that its visit needs, read in one statement (one
// round trip to a database across a network): the inputs in use and the cursors of
// its paged files. Only the visit moves the cursors, so they stay true for all of it.
struct UnitOnRecord {
    std::vector<int> mainsInUse;           // PmI_Used, ascending
    std::vector<RecordsFile> recordsFiles; // the sensors in use, by sensor number
    std::vector<SensorType> sensorTypes;   // every sensor row of the unit
    FileCursor eventCursor;                // a fresh cursor for an unknown unit

    [[nodiscard]] std::vector<int> sensorsInUse() const;
};
[[nodiscard]] UnitOnRecord unitOnRecord(Database& db, const QString& serial);

struct RecordRow {
    QDateTime at;
    float value = 0.0f;
    std::int64_t number = 0; // Rec_SensRecSN
};
// Appends the rows of one sensor and moves its records cursor, all or nothing.
void storeRecords(Database& db, const QString& serial, int sensor, int sensorType,
                  const std::vector<RecordRow>& rows, const FileCursor& cursor);

} // namespace store
