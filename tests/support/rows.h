/*
 * Test helpers that insert terminal ping and request rows, sensor rows and a sensor's current
 * write position directly, and count ping rows by their served flag. Each helper prepares one
 * statement, binds its parameters by position starting at 1, and runs it.
 */
#pragma once
// Rows that terminals and earlier visits leave in the database, written the way
// they would write them.

#include "store/database.h"

#include <QString>
#include <cstdint>

namespace testsupport {

inline void addPing(store::Database& db, int served)
{
    db.prepare("INSERT INTO Terminal_Ping_Requests (TrmPingReq_Served) VALUES (?)")
        .bind(1, served)
        .run();
}

inline std::int64_t pingsAt(store::Database& db, int served)
{
    store::Statement q =
        db.prepare("SELECT COUNT(*) FROM Terminal_Ping_Requests WHERE TrmPingReq_Served = ?");
    q.bind(1, served);
    q.step();
    // COUNT(*) always yields exactly one row, so a single step is enough; column 0 is zero when no
    // row matches.
    return q.integer(0);
}

inline void addRequest(store::Database& db, const QString& serial, int completed)
{
    // The request type is fixed at 3 and the attributes at one text, so only the serial and the
    // completed flag vary.
    db.prepare("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype, "
               "TrmReq_Attributes, TrmReq_Requestcompleted) VALUES (?, ?, ?, ?)")
        .bind(1, serial)
        .bind(2, 3)
        .bind(3, "Ψυκτικός θάλαμος")
        .bind(4, completed)
        .run();
}

// A sensor row with its records cursor.
inline void addSensor(store::Database& db, const QString& serial, int number, bool used,
                      std::int64_t cursorSerial, int cursorBytes)
{
    // Sensor type and last record serial are stored as 0; cursorSerial goes to the last page
    // serial column and cursorBytes to the page bytes written.
    db.prepare("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensortype, "
               "SeI_Used, SeI_RecordsTable_Pagebyteswritten, SeI_RecordsTable_Lastpagesn, "
               "SeI_RecordsTable_LastrecSN) VALUES (?, ?, 0, ?, ?, ?, 0)")
        .bind(1, serial)
        .bind(2, number)
        .bind(3, used ? 1 : 0)
        .bind(4, cursorBytes)
        .bind(5, cursorSerial)
        .run();
}

// The unit's write position of a sensor's records file, as the sensor step stores it.
inline void setSensorPosition(store::Database& db, const QString& serial, int number,
                              std::int64_t pageSerial, int pageBytes)
{
    // Deleting first keeps one current condition row per unit and sensor, so a second call
    // replaces the earlier position.
    db.prepare("DELETE FROM Sensors_Current_Condition WHERE SeCC_SyI_Serialnumber = ? "
               "AND SeCC_Sensornumber = ?")
        .bind(1, serial)
        .bind(2, number)
        .run();
    // First and last page are written as 0; only the byte count and the page serial carry the
    // position.
    db.prepare("INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, SeCC_Sensornumber, "
               "SeCC_Firstpage, SeCC_Lastpage, SeCC_Pagebyteswritten, SeCC_Lastpagesn) "
               "VALUES (?, ?, 0, 0, ?, ?)")
        .bind(1, serial)
        .bind(2, number)
        .bind(3, pageBytes)
        .bind(4, pageSerial)
        .run();
}

} // namespace testsupport
