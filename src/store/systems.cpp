/*
 * Maps Systems_Info rows to RegisteredUnit and back, and counts a unit's rows in Sensors_Info and
 * Powermonitoring_Info. Reads share one column list and one row reader whose indexes follow it.
 * Writes share a binder that fills parameters 1 to 12 and leaves the serial number for parameter
 * 13, which both the UPDATE and the INSERT put last. writeRegisteredUnit tries the update first
 * and inserts only when no row matched, all inside one transaction.
 */
#include "store/systems.h"

namespace store {

namespace {

// Order matters: readSystem reads these columns by position 0 to 12, so a column moved here must
// move there too.
constexpr char kSystemColumns[] =
    "SyI_Serialnumber, SyI_Model, SyI_Softver, SyI_Hardver, SyI_Commport, SyI_Baudrate,"
    " SyI_Locationnumber, SyI_Systemname, SyI_Online, SyI_Used, SyI_EventsTable_Pagebyteswritten,"
    " SyI_EventsTable_Lastpagesn, SyI_EventsTable_LastrecSN";

RegisteredUnit readSystem(const Statement& s)
{
    RegisteredUnit row;
    row.serialNumber = s.text(0);
    row.model = s.text(1);
    row.softwareVersion = s.text(2);
    row.hardwareVersion = s.text(3);
    // Integer columns are narrowed to int where the struct holds an int; baudRate and the two
    // event counters stay 64-bit.
    row.commPort = int(s.integer(4));
    row.baudRate = s.integer(5);
    row.locationNumber = int(s.integer(6));
    row.name = s.text(7);
    row.online = int(s.integer(8));
    // Any nonzero value counts as used, which matches the SyI_Used <> 0 filter in unitsInUse.
    row.used = s.integer(9) != 0;
    row.eventsPageBytesWritten = int(s.integer(10));
    row.eventsLastPageSn = s.integer(11);
    row.eventsLastRecordSn = s.integer(12);
    return row;
}

// Binds every column but the serial number from parameter 1 on, in column order.
void bindSystemValues(Statement& s, const RegisteredUnit& row)
{
    s.bind(1, row.model)
        .bind(2, row.softwareVersion)
        .bind(3, row.hardwareVersion)
        .bind(4, row.commPort)
        .bind(5, row.baudRate)
        .bind(6, row.locationNumber)
        .bind(7, row.name)
        .bind(8, row.online)
        .bind(9, row.used)
        .bind(10, row.eventsPageBytesWritten)
        .bind(11, row.eventsLastPageSn)
        .bind(12, row.eventsLastRecordSn);
}

// sql must take the serial as its only parameter and put the count in column 0. COUNT(*) always
// yields one row, so the 0 fallback does not come into play.
int countRows(Database& db, const char* sql, const QString& serial)
{
    Statement s = db.prepare(sql);
    s.bind(1, serial);
    return s.step() ? int(s.integer(0)) : 0;
}

} // namespace

std::vector<RegisteredUnit> unitsInUse(Database& db)
{
    // rowid follows the order of registration and survives updates in place.
    Statement s = db.prepare(QByteArray("SELECT ")
                                 .append(kSystemColumns)
                                 .append(" FROM Systems_Info WHERE SyI_Used <> 0 ORDER BY rowid")
                                 .constData());
    std::vector<RegisteredUnit> rows;
    while (s.step())
        rows.push_back(readSystem(s));
    return rows;
}

// Only the first row the query yields is read.
std::optional<RegisteredUnit> findRegisteredUnit(Database& db, const QString& serial)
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

// An unknown serial matches no row and changes nothing, without raising an error.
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

void writeRegisteredUnit(Database& db, const RegisteredUnit& row)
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
    update.bind(13, row.serialNumber).run();
    // SQLite counts every row the UPDATE matched, even one whose values did not change, so 0 means
    // the serial is unknown. Example: rewriting a known unit with identical values reports 1 and
    // skips the insert. A new serial reports 0 and is inserted, so it takes a new rowid and, as
    // ORDER BY rowid sorts, normally the last place in unitsInUse.
    if (db.changes() == 0) {
        Statement insert =
            db.prepare("INSERT INTO Systems_Info (SyI_Model, SyI_Softver, SyI_Hardver, "
                       "SyI_Commport, SyI_Baudrate,"
                       " SyI_Locationnumber, SyI_Systemname, SyI_Online, SyI_Used, "
                       "SyI_EventsTable_Pagebyteswritten,"
                       " SyI_EventsTable_Lastpagesn, SyI_EventsTable_LastrecSN, SyI_Serialnumber)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        bindSystemValues(insert, row);
        // Same parameter layout as the update: the binder fills 1 to 12 and the serial goes last
        // at 13.
        insert.bind(13, row.serialNumber).run();
    }
    transaction.commit();
}

} // namespace store
