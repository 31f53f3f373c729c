#include "store/schema.h"

#include <QByteArray>

namespace store {

namespace {

// Text -> TEXT, Byte/Integer/Long -> INTEGER, Single -> REAL,
// Date -> TEXT "YYYY-MM-DD HH:MM:SS", Boolean -> INTEGER 0/1.
constexpr const char* kTables[] = {
    "CREATE TABLE IF NOT EXISTS Systems_Info ("
    " SyI_Serialnumber TEXT NOT NULL,"
    " SyI_Model TEXT,"
    " SyI_Softver TEXT,"
    " SyI_Hardver TEXT,"
    " SyI_Commport INTEGER,"
    " SyI_Baudrate INTEGER,"
    " SyI_Locationnumber INTEGER,"
    " SyI_Systemname TEXT,"
    " SyI_Online INTEGER,"
    " SyI_Used INTEGER,"
    " SyI_EventsTable_Pagebyteswritten INTEGER,"
    " SyI_EventsTable_Lastpagesn INTEGER,"
    " SyI_EventsTable_LastrecSN INTEGER)",

    "CREATE TABLE IF NOT EXISTS Sensors_Info ("
    " SeI_SyI_Serialnumber TEXT,"
    " SeI_Sensornumber INTEGER,"
    " SeI_Sensortype INTEGER,"
    " SeI_Maxlimit REAL,"
    " SeI_Minlimit REAL,"
    " SeI_Maxlimitused INTEGER,"
    " SeI_Minlimitused INTEGER,"
    " SeI_Sensorname TEXT,"
    " SeI_Used INTEGER,"
    " SeI_RecordsTable_Pagebyteswritten INTEGER,"
    " SeI_RecordsTable_Lastpagesn INTEGER,"
    " SeI_RecordsTable_LastrecSN INTEGER)",

    "CREATE TABLE IF NOT EXISTS Powermonitoring_Info ("
    " PmI_SyI_Serialnumber TEXT,"
    " PmI_Powernumber INTEGER,"
    " PmI_Powername TEXT,"
    " PmI_Used INTEGER)",

    "CREATE TABLE IF NOT EXISTS Systems_Current_Condition ("
    " SyCC_SyI_Serialnumber TEXT,"
    " SyCC_Alarmcondition INTEGER,"
    " SyCC_RelayBcondition INTEGER,"
    " SyCC_Inacall INTEGER,"
    " SyCC_Rtc TEXT,"
    " SyCC_EventsFile_Firstpage INTEGER,"
    " SyCC_EventsFile_Lastpage INTEGER,"
    " SyCC_EventsFile_Pagebyteswritten INTEGER,"
    " SyCC_EventsFile_Lastpagesn INTEGER)",

    "CREATE TABLE IF NOT EXISTS Systems_Faults ("
    " SyF_SyI_Serialnumber TEXT,"
    " SyF_Faulttype INTEGER,"
    " SyF_Faultinfo TEXT)",

    "CREATE TABLE IF NOT EXISTS Sensors_Current_Condition ("
    " SeCC_SyI_Serialnumber TEXT,"
    " SeCC_Sensornumber INTEGER,"
    " SeCC_Currvalue REAL,"
    " SeCC_Outofbounds INTEGER,"
    " SeCC_Notpowered INTEGER,"
    " SeCC_Firstpage INTEGER,"
    " SeCC_Lastpage INTEGER,"
    " SeCC_Pagebyteswritten INTEGER,"
    " SeCC_Lastpagesn INTEGER)",

    "CREATE TABLE IF NOT EXISTS Sensors_Events ("
    " SeE_SyI_Serialnumber TEXT,"
    " SeE_Sensornumber INTEGER,"
    " SeE_Eventnumber INTEGER,"
    " SeE_Eventtype INTEGER,"
    " SeE_Recordedvalue REAL,"
    " SeE_BeforeCounter INTEGER,"
    " SeE_Recordeddatetime TEXT,"
    " SeE_Recipients INTEGER)",

    "CREATE TABLE IF NOT EXISTS Powermonitoring_Current_Condition ("
    " PmCC_SyI_Serialnumber TEXT,"
    " PmCC_Powernumber INTEGER,"
    " PmCC_Powerfault INTEGER,"
    " PmCC_Powercondition INTEGER)",

    "CREATE TABLE IF NOT EXISTS Powermonitoring_Events ("
    " PmE_SyI_Serialnumber TEXT,"
    " PmE_Eventnumber INTEGER,"
    " PmE_Eventpowercondition INTEGER,"
    " PmE_BeforeCounter INTEGER,"
    " PmE_Recordeddatetime TEXT,"
    " PmE_Recipients INTEGER)",

    "CREATE TABLE IF NOT EXISTS Events ("
    " Event_SyI_Serialnumber TEXT,"
    " Event_EventSource INTEGER,"
    " Event_Datetime TEXT,"
    " Event_Value REAL,"
    " Event_Condition INTEGER,"
    " Event_SeI_Sensortype INTEGER,"
    " Event_SystemEventSN INTEGER)",

    "CREATE TABLE IF NOT EXISTS Records ("
    " Rec_SyI_Serialnumber TEXT,"
    " Rec_SeI_Sensornumber INTEGER,"
    " Rec_Datetime TEXT,"
    " Rec_Value REAL,"
    " Rec_Sensortype INTEGER,"
    " Rec_SensRecSN INTEGER)",

    // The leading ids let a terminal find the row it queued and read the answer there.
    "CREATE TABLE IF NOT EXISTS Terminal_Requests ("
    " TrmReq_Id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " TrmReq_SyI_Serialnumber TEXT,"
    " TrmReq_Requesttype INTEGER,"
    " TrmReq_Attributes TEXT,"
    " TrmReq_Requestreply INTEGER,"
    " TrmReq_Requestcompleted INTEGER DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS Terminal_Ping_Requests ("
    " TrmPingReq_Id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " TrmPingReq_Served INTEGER DEFAULT 0)",
};

// Index names are unique across the database, as a server database engine requires.
constexpr const char* kIndexes[] = {
    "CREATE UNIQUE INDEX IF NOT EXISTS SyI_Serialnumber_ix ON Systems_Info (SyI_Serialnumber)",
    "CREATE INDEX IF NOT EXISTS SeI_Serial_Input_ix ON Sensors_Info (SeI_SyI_Serialnumber, "
    "SeI_Sensornumber)",
    "CREATE INDEX IF NOT EXISTS PmI_Serial_Input_ix ON Powermonitoring_Info (PmI_SyI_Serialnumber, "
    "PmI_Powernumber)",
    "CREATE INDEX IF NOT EXISTS SyCC_Serial_ix ON Systems_Current_Condition "
    "(SyCC_SyI_Serialnumber)",
    "CREATE INDEX IF NOT EXISTS SyF_Serial_ix ON Systems_Faults (SyF_SyI_Serialnumber)",
    "CREATE INDEX IF NOT EXISTS SeCC_Serial_Input_ix ON Sensors_Current_Condition "
    "(SeCC_SyI_Serialnumber, SeCC_Sensornumber)",
    "CREATE INDEX IF NOT EXISTS SeE_Serial_Input_ix ON Sensors_Events (SeE_SyI_Serialnumber, "
    "SeE_Sensornumber)",
    "CREATE INDEX IF NOT EXISTS PmCC_Serial_Input_ix ON Powermonitoring_Current_Condition "
    "(PmCC_SyI_Serialnumber, PmCC_Powernumber)",
    "CREATE INDEX IF NOT EXISTS PmE_Serial_ix ON Powermonitoring_Events (PmE_SyI_Serialnumber)",
    "CREATE INDEX IF NOT EXISTS Event_Serial_Source_Time_ix ON Events (Event_SyI_Serialnumber, "
    "Event_EventSource, Event_Datetime)",
    "CREATE INDEX IF NOT EXISTS Rec_Serial_Input_Time_ix ON Records (Rec_SyI_Serialnumber, "
    "Rec_SeI_Sensornumber, Rec_Datetime)",
    "CREATE INDEX IF NOT EXISTS TrmReq_Serial_ix ON Terminal_Requests (TrmReq_SyI_Serialnumber)",
    "CREATE INDEX IF NOT EXISTS TrmReq_Requestcompleted_ix ON Terminal_Requests "
    "(TrmReq_Requestcompleted)",
    "CREATE INDEX IF NOT EXISTS TrmPingReq_Served_ix ON Terminal_Ping_Requests (TrmPingReq_Served)",
};

} // namespace

void createSchema(Database& db)
{
    Transaction transaction(db);
    const std::int64_t version = db.scalar("PRAGMA user_version");
    if (version > kSchemaVersion)
        throw StoreError(
            QStringLiteral("%1 has schema version %2; this program knows version %3 and older")
                .arg(db.path())
                .arg(version)
                .arg(kSchemaVersion)
                .toStdString());
    for (const char* sql : kTables)
        db.exec(sql);
    for (const char* sql : kIndexes)
        db.exec(sql);
    if (version < kSchemaVersion)
        db.exec(QByteArray("PRAGMA user_version=")
                    .append(QByteArray::number(kSchemaVersion))
                    .constData());
    transaction.commit();
}

QStringList missingTables(Database& db)
{
    QStringList present;
    Statement tables = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (tables.step())
        present << tables.text(0);
    // The name follows the fixed opening of each statement above.
    const QLatin1String opening("CREATE TABLE IF NOT EXISTS ");
    QStringList missing;
    for (const char* sql : kTables) {
        const QString name = QString::fromLatin1(sql).mid(opening.size()).section(u' ', 0, 0);
        if (!present.contains(name))
            missing << name;
    }
    return missing;
}

const QStringList& liveTables()
{
    static const QStringList tables = {
        QStringLiteral("Powermonitoring_Current_Condition"),
        QStringLiteral("Powermonitoring_Events"),
        QStringLiteral("Sensors_Current_Condition"),
        QStringLiteral("Sensors_Events"),
        QStringLiteral("Systems_Current_Condition"),
        QStringLiteral("Systems_Faults"),
        QStringLiteral("Terminal_Requests"),
        QStringLiteral("Terminal_Ping_Requests"),
    };
    return tables;
}

void emptyLiveTables(Database& db)
{
    Transaction transaction(db);
    // Table names cannot be bound; these come from the fixed list above.
    for (const QString& table : liveTables())
        db.exec(QByteArray("DELETE FROM ").append(table.toLatin1()).constData());
    transaction.commit();
}

} // namespace store
