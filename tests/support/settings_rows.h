#pragma once
// The registration rows a settings write changes: a unit registered with the input
// rows of its model as a search leaves it, and its rows read back for assertions.

#include "store/database.h"
#include "store/names.h"
#include "store/registration.h"
#include "store/settings_update.h"
#include "store/systems.h"
#include "support/failing_writes.h"

#include <QString>
#include <QStringList>

namespace testsupport {

// A unit registered in use with input rows (20 and 4 for the VELTRANO-1 family, 8
// and 2 otherwise) named as a terminal would: sensor n "Αισθητήριο n", mains input n
// "Είσοδος n".
inline void registerWithInputs(store::Database& db, const store::RegisteredUnit& system)
{
    const bool twenty = system.model.contains(QLatin1String("VELTRANO-1"));
    const int sensors = twenty ? 20 : 8;
    const int mains = twenty ? 4 : 2;
    store::UnitRegistration unit;
    unit.unit = system;
    for (int n = 1; n <= sensors; ++n)
        unit.sensors.push_back({n, 0, 30.0, 0.0, true, false, n <= 2 ? 1 : 0});
    for (int n = 1; n <= mains; ++n)
        unit.powerInputs.push_back({n, n == 1 ? 1 : 0});
    store::registerUnit(db, unit, {});
    const QString& serial = system.serialNumber;
    for (int n = 1; n <= sensors; ++n)
        (void)store::setSensorName(db, serial, n, QStringLiteral("Αισθητήριο %1").arg(n));
    for (int n = 1; n <= mains; ++n)
        (void)store::setMainsName(db, serial, n, QStringLiteral("Είσοδος %1").arg(n));
}

inline store::SensorSettings sensorRow(store::Database& db, const QString& serial, int number)
{
    store::Statement s = db.prepare(
        "SELECT SeI_Sensortype, SeI_Maxlimit, SeI_Minlimit, SeI_Maxlimitused, SeI_Minlimitused,"
        " SeI_Used, SeI_Sensorname FROM Sensors_Info WHERE SeI_SyI_Serialnumber = ?"
        " AND SeI_Sensornumber = ?");
    s.bind(1, serial).bind(2, number);
    if (!s.step())
        return {};
    return {{number, int(s.integer(0)), s.real(1), s.real(2), s.integer(3) != 0, s.integer(4) != 0,
             int(s.integer(5))},
            s.text(6)};
}

struct MainsRow {
    QString name;
    int used = 0;

    bool operator==(const MainsRow&) const = default;
};

inline MainsRow mainsRow(store::Database& db, const QString& serial, int number)
{
    store::Statement s = db.prepare("SELECT PmI_Powername, PmI_Used FROM Powermonitoring_Info"
                                    " WHERE PmI_SyI_Serialnumber = ? AND PmI_Powernumber = ?");
    s.bind(1, serial).bind(2, number);
    if (!s.step())
        return {};
    return {s.text(0), int(s.integer(1))};
}

// Every column of the three registration tables, one text per row, in a fixed order.
inline QStringList registrationRows(store::Database& db)
{
    QStringList rows;
    for (const char* sql :
         {"SELECT * FROM Systems_Info ORDER BY SyI_Serialnumber",
          "SELECT * FROM Sensors_Info ORDER BY SeI_SyI_Serialnumber, SeI_Sensornumber",
          "SELECT * FROM Powermonitoring_Info ORDER BY PmI_SyI_Serialnumber, PmI_Powernumber"}) {
        store::Statement s = db.prepare(sql);
        while (s.step()) {
            QStringList fields;
            for (int c = 0; c < s.columnCount(); ++c)
                fields << (s.isNull(c) ? QStringLiteral("NULL") : s.text(c));
            rows << fields.join(QLatin1Char('|'));
        }
    }
    return rows;
}

// A database error in the middle of a settings update: the row of this sensor
// refuses to change.
inline void refuseSensorUpdate(store::Database& db, int sensorNumber)
{
    addFailingWrite(db, {"refuse_sensor", "UPDATE", "Sensors_Info",
                         "NEW.SeI_Sensornumber = " + QByteArray::number(sensorNumber),
                         "disk I/O error"});
}

} // namespace testsupport
