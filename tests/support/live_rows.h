#pragma once
// The live-state side of a rig: units of a chosen model and version, mains inputs in
// use, and the live tables read back as text, the way a terminal would read them.

#include "store/database.h"
#include "support/rig.h"
#include "support/rows.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace testsupport {
namespace link = veltrano::link;

// A unit of any configuration on COMn, registered as in use.
inline sim::Unit& addUnitWith(Rig& r, int comPort, const sim::UnitConfig& cfg)
{
    store::writeRegisteredUnit(r.t.db, registration(cfg, comPort));
    return r.bus.attach(comPort, cfg);
}

// How many frames of `command` the unit took.
inline int commandsSent(const sim::Unit& unit, link::Command command)
{
    const std::vector<int> codes = unit.commandsReceived();
    return static_cast<int>(std::count(codes.begin(), codes.end(), link::code(command)));
}

inline void addMainsInput(store::Database& db, const QString& serial, int number, bool used)
{
    db.prepare("INSERT INTO Powermonitoring_Info (PmI_SyI_Serialnumber, PmI_Powernumber, "
               "PmI_Powername, PmI_Used) VALUES (?, ?, '', ?)")
        .bind(1, serial)
        .bind(2, number)
        .bind(3, used ? 1 : 0)
        .run();
}

// The rows of a query with one parameter (a serial number), each as its fields joined
// by "|", NULL for a null field.
inline QStringList rowsOf(store::Database& db, const char* sql, const QString& serial)
{
    store::Statement q = db.prepare(sql);
    q.bind(1, serial);
    QStringList rows;
    while (q.step()) {
        QStringList fields;
        for (int c = 0; c < q.columnCount(); ++c)
            fields << (q.isNull(c) ? QStringLiteral("NULL") : q.text(c));
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace testsupport
