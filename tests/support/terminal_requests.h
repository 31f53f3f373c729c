#pragma once
// Requests as terminals queue them, with whatever they put in them, and what the
// server answered.

#include "store/database.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <variant>

namespace testsupport {

inline std::int64_t queueRequest(store::Database& db, const QString& serial,
                                 const store::Value& type, const QString& attributes)
{
    db.prepare("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype, "
               "TrmReq_Attributes, TrmReq_Requestcompleted) VALUES (?, ?, ?, 0)")
        .bind(1, serial)
        .bind(2, type)
        .bind(3, attributes)
        .run();
    return db.lastInsertRowId();
}

inline std::int64_t queueRequest(store::Database& db, const QString& serial, int type,
                                 const QString& attributes)
{
    return queueRequest(db, serial, store::Value{std::int64_t{type}}, attributes);
}

// Whether a terminal can queue this at all on PostgreSQL, whose columns hold only
// numbers in the type and only UTF-8 text in the attributes.
inline bool queueableOnServer(const store::Value& type, const QByteArray& bytes)
{
    return !std::holds_alternative<QString>(type) && !std::holds_alternative<double>(type)
           && QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Attributes stored as text that holds exactly these bytes, UTF-8 or not (the file).
inline std::int64_t queueRequestBytes(store::Database& db, const QString& serial,
                                      const store::Value& type, const QByteArray& bytes)
{
    if (db.backend() != store::Backend::File)
        return queueRequest(db, serial, type, QString::fromUtf8(bytes));
    const QByteArray sql = "INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, "
                           "TrmReq_Requesttype, TrmReq_Attributes, TrmReq_Requestcompleted) "
                           "VALUES (?, ?, CAST(X'"
                           + bytes.toHex() + "' AS TEXT), 0)";
    db.prepare(sql.constData()).bind(1, serial).bind(2, type).run();
    return db.lastInsertRowId();
}

struct RequestState {
    std::optional<std::int64_t> reply;
    std::int64_t completed = -1; // -1: no such row
};

inline RequestState requestState(store::Database& db, std::int64_t id)
{
    store::Statement q = db.prepare("SELECT TrmReq_Requestreply, TrmReq_Requestcompleted "
                                    "FROM Terminal_Requests WHERE TrmReq_Id = ?");
    q.bind(1, id);
    RequestState state;
    if (q.step()) {
        if (!q.isNull(0))
            state.reply = q.integer(0);
        state.completed = q.integer(1);
    }
    return state;
}

inline void addMainsInput(store::Database& db, const QString& serial, int number,
                          const QString& name)
{
    db.prepare("INSERT INTO Powermonitoring_Info (PmI_SyI_Serialnumber, PmI_Powernumber, "
               "PmI_Powername, PmI_Used) VALUES (?, ?, ?, 1)")
        .bind(1, serial)
        .bind(2, number)
        .bind(3, name)
        .run();
}

// Every name of every unit and input, as "serial/kind/number=name", in a fixed order.
inline QStringList allNames(store::Database& db)
{
    store::Statement q = db.prepare(
        "SELECT SyI_Serialnumber, 'system', 0, SyI_Systemname FROM Systems_Info "
        "UNION ALL SELECT SeI_SyI_Serialnumber, 'sensor', SeI_Sensornumber, SeI_Sensorname "
        "FROM Sensors_Info "
        "UNION ALL SELECT PmI_SyI_Serialnumber, 'mains', PmI_Powernumber, PmI_Powername "
        "FROM Powermonitoring_Info ORDER BY 1, 2, 3");
    QStringList names;
    while (q.step())
        names << QStringLiteral("%1/%2/%3=%4")
                     .arg(q.text(0), q.text(1))
                     .arg(q.integer(2))
                     .arg(q.isNull(3) ? QStringLiteral("NULL") : q.text(3));
    return names;
}

// The name in the first column of the row a query of (serial, number) finds.
inline std::optional<QString> nameAt(store::Database& db, const char* sql, const QString& serial,
                                     int number)
{
    store::Statement q = db.prepare(sql);
    q.bind(1, serial).bind(2, number);
    if (!q.step() || q.isNull(0))
        return std::nullopt;
    return q.text(0);
}

inline std::optional<QString> sensorName(store::Database& db, const QString& serial, int number)
{
    return nameAt(db,
                  "SELECT SeI_Sensorname FROM Sensors_Info "
                  "WHERE SeI_SyI_Serialnumber = ? AND SeI_Sensornumber = ?",
                  serial, number);
}

inline std::optional<QString> mainsName(store::Database& db, const QString& serial, int number)
{
    return nameAt(db,
                  "SELECT PmI_Powername FROM Powermonitoring_Info "
                  "WHERE PmI_SyI_Serialnumber = ? AND PmI_Powernumber = ?",
                  serial, number);
}

} // namespace testsupport
