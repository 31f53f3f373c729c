#pragma once
// Helpers of the store tests: raw file bytes, the sqlcipher command-line tool
// as a terminal would use it, and a dump of every row for comparing databases.

#include "store/database.h"
#include "store/registration.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace store::test {

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

struct ToolResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs SQL through the sqlcipher tool on path, keyed first as a terminal would.
inline ToolResult runTool(const QString& path, const QString& sql,
                          const QString& key = kDatabasePassword)
{
    QProcess p;
    p.start(QStringLiteral("sqlcipher"), {path});
    // No key at all makes a plain, unencrypted database.
    const QString keying =
        key.isEmpty() ? QString() : QStringLiteral("PRAGMA key='%1';\n").arg(key);
    p.write((keying + QStringLiteral(".timeout 5000\n") + sql + QLatin1Char('\n')).toUtf8());
    p.closeWriteChannel();
    ToolResult r;
    if (!p.waitForFinished(30000))
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    r.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return r;
}

// A unit as the search reads it: `sensors` inputs with 1 in use, `mains` inputs.
inline UnitRegistration foundUnit(const QString& serial, const QString& model, int sensors,
                                  int mains)
{
    UnitRegistration u;
    u.unit.serialNumber = serial;
    u.unit.model = model;
    u.unit.softwareVersion = QStringLiteral("1.30");
    u.unit.hardwareVersion = QStringLiteral("2.0");
    u.unit.commPort = 4;
    u.unit.baudRate = 76800;
    u.unit.locationNumber = 12;
    u.unit.used = true;
    for (int n = 1; n <= sensors; ++n)
        u.sensors.push_back({n, 3, 25.5, -4.5, true, false, n == 1 ? 1 : 0});
    for (int n = 1; n <= mains; ++n)
        u.powerInputs.push_back({n, n == 1 ? 1 : 0});
    return u;
}

// The name of a table as the schema writes it; PostgreSQL lists it in lower case.
inline QString schemaName(const QString& listed)
{
    static const QStringList names = {"Change_History",
                                      "Change_Limits",
                                      "Change_Outcomes",
                                      "Events",
                                      "Powermonitoring_Current_Condition",
                                      "Powermonitoring_Events",
                                      "Powermonitoring_Info",
                                      "Records",
                                      "Schema_Version",
                                      "Sensors_Current_Condition",
                                      "Sensors_Events",
                                      "Sensors_Info",
                                      "Systems_Current_Condition",
                                      "Systems_Faults",
                                      "Systems_Info",
                                      "Terminal_Ping_Requests",
                                      "Terminal_Requests"};
    for (const QString& name : names) {
        if (name.compare(listed, Qt::CaseInsensitive) == 0)
            return name;
    }
    return listed;
}

// Every row of every user table as text, tables by name and rows in the order they
// were written (the server's physical order stands in for the file's rowid).
inline QStringList dumpRows(Database& db)
{
    const bool file = db.backend() == Backend::File;
    QStringList tables;
    {
        Statement s = db.prepare(file ? "SELECT name FROM sqlite_master WHERE type = 'table'"
                                        " ORDER BY name"
                                      : "SELECT table_name FROM information_schema.tables"
                                        " WHERE table_schema = current_schema()");
        while (s.step())
            tables << schemaName(s.text(0));
        tables.sort();
    }
    QStringList rows;
    for (const QString& table : tables) {
        Statement s =
            db.prepare(QStringLiteral("SELECT * FROM %1 ORDER BY %2")
                           .arg(table, file ? QStringLiteral("rowid") : QStringLiteral("ctid"))
                           .toUtf8()
                           .constData());
        while (s.step()) {
            QStringList fields;
            for (int c = 0; c < s.columnCount(); ++c)
                fields << (s.isNull(c) ? QStringLiteral("NULL") : s.text(c));
            rows << table + QLatin1Char(':') + fields.join(QLatin1Char('|'));
        }
    }
    return rows;
}

} // namespace store::test
