#include "store/systems.h"

namespace store {

namespace {

constexpr char kSystemColumns[] =
    "SyI_Serialnumber, SyI_Model, SyI_Softver, SyI_Hardver, SyI_Commport, SyI_Baudrate,"
    " SyI_Locationnumber, SyI_Systemname, SyI_Online, SyI_Used, SyI_EventsTable_Pagebyteswritten,"
    " SyI_EventsTable_Lastpagesn, SyI_EventsTable_LastrecSN";

SystemInfo readSystem(const Statement& s)
{
    SystemInfo row;
    row.SyI_Serialnumber = s.text(0);
    row.SyI_Model = s.text(1);
    row.SyI_Softver = s.text(2);
    row.SyI_Hardver = s.text(3);
    row.SyI_Commport = int(s.integer(4));
    row.SyI_Baudrate = s.integer(5);
    row.SyI_Locationnumber = int(s.integer(6));
    row.SyI_Systemname = s.text(7);
    row.SyI_Online = int(s.integer(8));
    row.SyI_Used = s.integer(9) != 0;
    row.SyI_EventsTable_Pagebyteswritten = int(s.integer(10));
    row.SyI_EventsTable_Lastpagesn = s.integer(11);
    row.SyI_EventsTable_LastrecSN = s.integer(12);
    return row;
}

// Binds every column but the serial number from parameter 1 on, in column order.
void bindSystemValues(Statement& s, const SystemInfo& row)
{
    s.bind(1, row.SyI_Model)
        .bind(2, row.SyI_Softver)
        .bind(3, row.SyI_Hardver)
        .bind(4, row.SyI_Commport)
        .bind(5, row.SyI_Baudrate)
        .bind(6, row.SyI_Locationnumber)
        .bind(7, row.SyI_Systemname)
        .bind(8, row.SyI_Online)
        .bind(9, row.SyI_Used)
        .bind(10, row.SyI_EventsTable_Pagebyteswritten)
        .bind(11, row.SyI_EventsTable_Lastpagesn)
        .bind(12, row.SyI_EventsTable_LastrecSN);
}

int countRows(Database& db, const char* sql, const QString& serial)
{
    Statement s = db.prepare(sql);
    s.bind(1, serial);
    return s.step() ? int(s.integer(0)) : 0;
}

} // namespace

std::vector<SystemInfo> usedSystems(Database& db)
{
    // rowid follows the order of registration and survives updates in place.
    Statement s = db.prepare(QByteArray("SELECT ")
                                 .append(kSystemColumns)
                                 .append(" FROM Systems_Info WHERE SyI_Used <> 0 ORDER BY rowid")
                                 .constData());
    std::vector<SystemInfo> rows;
    while (s.step())
        rows.push_back(readSystem(s));
    return rows;
}

std::optional<SystemInfo> findSystem(Database& db, const QString& serial)
{
    Statement s = db.prepare(QByteArray("SELECT ")
                                 .append(kSystemColumns)
                                 .append(" FROM Systems_Info WHERE SyI_Serialnumber = ?")
                                 .constData());
    s.bind(1, serial);
    if (!s.step())
        return std::nullopt;
    return readSystem(s);
}

void setOnline(Database& db, const QString& serial, int state)
{
    db.prepare("UPDATE Systems_Info SET SyI_Online = ? WHERE SyI_Serialnumber = ?")
        .bind(1, state)
        .bind(2, serial)
        .run();
}

void setAllUsedOffline(Database& db)
{
    // One statement is one transaction.
    db.exec("UPDATE Systems_Info SET SyI_Online = 0 WHERE SyI_Used <> 0");
}

int sensorRowCount(Database& db, const QString& serial)
{
    return countRows(db, "SELECT COUNT(*) FROM Sensors_Info WHERE SeI_SyI_Serialnumber = ?",
                     serial);
}

int mainsRowCount(Database& db, const QString& serial)
{
    return countRows(db, "SELECT COUNT(*) FROM Powermonitoring_Info WHERE PmI_SyI_Serialnumber = ?",
                     serial);
}

void writeSystem(Database& db, const SystemInfo& row)
{
    // Update in place first, so that a known unit keeps its rowid and with it its place in the
    // list.
    Transaction transaction(db);
    Statement update = db.prepare(
        "UPDATE Systems_Info SET SyI_Model = ?, SyI_Softver = ?, SyI_Hardver = ?, SyI_Commport = ?,"
        " SyI_Baudrate = ?, SyI_Locationnumber = ?, SyI_Systemname = ?, SyI_Online = ?, SyI_Used = "
        "?,"
        " SyI_EventsTable_Pagebyteswritten = ?, SyI_EventsTable_Lastpagesn = ?, "
        "SyI_EventsTable_LastrecSN = ?"
        " WHERE SyI_Serialnumber = ?");
    bindSystemValues(update, row);
    update.bind(13, row.SyI_Serialnumber).run();
    if (db.changes() == 0) {
        Statement insert =
            db.prepare("INSERT INTO Systems_Info (SyI_Model, SyI_Softver, SyI_Hardver, "
                       "SyI_Commport, SyI_Baudrate,"
                       " SyI_Locationnumber, SyI_Systemname, SyI_Online, SyI_Used, "
                       "SyI_EventsTable_Pagebyteswritten,"
                       " SyI_EventsTable_Lastpagesn, SyI_EventsTable_LastrecSN, SyI_Serialnumber)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        bindSystemValues(insert, row);
        insert.bind(13, row.SyI_Serialnumber).run();
    }
    transaction.commit();
}

} // namespace store
