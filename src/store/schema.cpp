#include "store/schema.h"

#include <QByteArray>
#include <initializer_list>
#include <utility>
#include <vector>

namespace store {

namespace {

enum class Type {
    Key, // text that must be there: the serial number of a unit
    Text,
    Integer,  // Byte, Integer, Long and Boolean 0/1
    Real,     // Single
    DateTime, // "YYYY-MM-DD HH:MM:SS", local time
    Id,       // the number the database gives each new row
    Flag,     // 0/1 that starts at 0
    Bytes,    // a settings block as the unit keeps it
};

struct Column {
    const char* name;
    Type type;
};

struct Table {
    const char* name;
    std::vector<Column> columns;
};

// The leading ids of the terminals' queues let a terminal find the row it queued and
// read the answer there.
const std::vector<Table>& tables()
{
    static const std::vector<Table> all = {
        {"Systems_Info",
         {{"SyI_Serialnumber", Type::Key},
          {"SyI_Model", Type::Text},
          {"SyI_Softver", Type::Text},
          {"SyI_Hardver", Type::Text},
          {"SyI_Commport", Type::Integer},
          {"SyI_Baudrate", Type::Integer},
          {"SyI_Locationnumber", Type::Integer},
          {"SyI_Systemname", Type::Text},
          {"SyI_Online", Type::Integer},
          {"SyI_Used", Type::Integer},
          {"SyI_EventsTable_Pagebyteswritten", Type::Integer},
          {"SyI_EventsTable_Lastpagesn", Type::Integer},
          {"SyI_EventsTable_LastrecSN", Type::Integer}}},
        {"Sensors_Info",
         {{"SeI_SyI_Serialnumber", Type::Text},
          {"SeI_Sensornumber", Type::Integer},
          {"SeI_Sensortype", Type::Integer},
          {"SeI_Maxlimit", Type::Real},
          {"SeI_Minlimit", Type::Real},
          {"SeI_Maxlimitused", Type::Integer},
          {"SeI_Minlimitused", Type::Integer},
          {"SeI_Sensorname", Type::Text},
          {"SeI_Used", Type::Integer},
          {"SeI_RecordsTable_Pagebyteswritten", Type::Integer},
          {"SeI_RecordsTable_Lastpagesn", Type::Integer},
          {"SeI_RecordsTable_LastrecSN", Type::Integer}}},
        {"Powermonitoring_Info",
         {{"PmI_SyI_Serialnumber", Type::Text},
          {"PmI_Powernumber", Type::Integer},
          {"PmI_Powername", Type::Text},
          {"PmI_Used", Type::Integer}}},
        {"Systems_Current_Condition",
         {{"SyCC_SyI_Serialnumber", Type::Text},
          {"SyCC_Alarmcondition", Type::Integer},
          {"SyCC_RelayBcondition", Type::Integer},
          {"SyCC_Inacall", Type::Integer},
          {"SyCC_Rtc", Type::DateTime},
          {"SyCC_EventsFile_Firstpage", Type::Integer},
          {"SyCC_EventsFile_Lastpage", Type::Integer},
          {"SyCC_EventsFile_Pagebyteswritten", Type::Integer},
          {"SyCC_EventsFile_Lastpagesn", Type::Integer}}},
        {"Systems_Faults",
         {{"SyF_SyI_Serialnumber", Type::Text},
          {"SyF_Faulttype", Type::Integer},
          {"SyF_Faultinfo", Type::Text}}},
        {"Sensors_Current_Condition",
         {{"SeCC_SyI_Serialnumber", Type::Text},
          {"SeCC_Sensornumber", Type::Integer},
          {"SeCC_Currvalue", Type::Real},
          {"SeCC_Outofbounds", Type::Integer},
          {"SeCC_Notpowered", Type::Integer},
          {"SeCC_Firstpage", Type::Integer},
          {"SeCC_Lastpage", Type::Integer},
          {"SeCC_Pagebyteswritten", Type::Integer},
          {"SeCC_Lastpagesn", Type::Integer}}},
        {"Sensors_Events",
         {{"SeE_SyI_Serialnumber", Type::Text},
          {"SeE_Sensornumber", Type::Integer},
          {"SeE_Eventnumber", Type::Integer},
          {"SeE_Eventtype", Type::Integer},
          {"SeE_Recordedvalue", Type::Real},
          {"SeE_BeforeCounter", Type::Integer},
          {"SeE_Recordeddatetime", Type::DateTime},
          {"SeE_Recipients", Type::Integer}}},
        {"Powermonitoring_Current_Condition",
         {{"PmCC_SyI_Serialnumber", Type::Text},
          {"PmCC_Powernumber", Type::Integer},
          {"PmCC_Powerfault", Type::Integer},
          {"PmCC_Powercondition", Type::Integer}}},
        {"Powermonitoring_Events",
         {{"PmE_SyI_Serialnumber", Type::Text},
          {"PmE_Eventnumber", Type::Integer},
          {"PmE_Eventpowercondition", Type::Integer},
          {"PmE_BeforeCounter", Type::Integer},
          {"PmE_Recordeddatetime", Type::DateTime},
          {"PmE_Recipients", Type::Integer}}},
        {"Events",
         {{"Event_SyI_Serialnumber", Type::Text},
          {"Event_EventSource", Type::Integer},
          {"Event_Datetime", Type::DateTime},
          {"Event_Value", Type::Real},
          {"Event_Condition", Type::Integer},
          {"Event_SeI_Sensortype", Type::Integer},
          {"Event_SystemEventSN", Type::Integer}}},
        {"Records",
         {{"Rec_SyI_Serialnumber", Type::Text},
          {"Rec_SeI_Sensornumber", Type::Integer},
          {"Rec_Datetime", Type::DateTime},
          {"Rec_Value", Type::Real},
          {"Rec_Sensortype", Type::Integer},
          {"Rec_SensRecSN", Type::Integer}}},
        {"Terminal_Requests",
         {{"TrmReq_Id", Type::Id},
          {"TrmReq_SyI_Serialnumber", Type::Text},
          {"TrmReq_Requesttype", Type::Integer},
          {"TrmReq_Attributes", Type::Text},
          {"TrmReq_Requestreply", Type::Integer},
          {"TrmReq_Requestcompleted", Type::Flag}}},
        {"Terminal_Ping_Requests",
         {{"TrmPingReq_Id", Type::Id}, {"TrmPingReq_Served", Type::Flag}}},
    };
    return all;
}

// The server's history of what it changed in the units (change_history.h), apart from
// the tables above: a database made before the history has every table a terminal
// needs, and gets these at the server's next start. Times are ms since the epoch, UTC.
const std::vector<Table>& historyTables()
{
    static const std::vector<Table> all = {
        {"Change_History",
         {{"Chg_Id", Type::Id},
          {"Chg_Timeutcms", Type::Integer},
          {"Chg_SyI_Serialnumber", Type::Key},
          {"Chg_Kind", Type::Integer},
          {"Chg_Who", Type::Text},
          {"Chg_Blockbefore", Type::Bytes},
          {"Chg_Blockafter", Type::Bytes},
          {"Chg_Changedfields", Type::Text},
          {"Chg_TrmReq_Id", Type::Integer},
          {"Chg_Requesttype", Type::Integer},
          {"Chg_Attributes", Type::Text}}},
        {"Change_Outcomes",
         {{"ChgOut_Id", Type::Id},
          {"ChgOut_Chg_Id", Type::Integer},
          {"ChgOut_Timeutcms", Type::Integer},
          {"ChgOut_Outcome", Type::Integer},
          {"ChgOut_Requestreply", Type::Integer}}},
        {"Change_Limits",
         {{"ChgLim_Id", Type::Id},
          {"ChgLim_Chg_Id", Type::Integer},
          {"ChgLim_SyI_Serialnumber", Type::Key},
          {"ChgLim_Sensornumber", Type::Integer},
          {"ChgLim_Maxlimitbefore", Type::Real},
          {"ChgLim_Minlimitbefore", Type::Real},
          {"ChgLim_Maxlimitafter", Type::Real},
          {"ChgLim_Minlimitafter", Type::Real},
          {"ChgLim_Loggingsecondsbefore", Type::Integer},
          {"ChgLim_Loggingsecondsafter", Type::Integer}}},
    };
    return all;
}

// The file keeps the types terminals have always seen; the server gets native types
// with the same text form (timestamps read back as the file stores them).
const char* typeSql(Type type, Backend backend)
{
    const bool file = backend == Backend::File;
    switch (type) {
    case Type::Key:
        return "TEXT NOT NULL";
    case Type::Text:
        return "TEXT";
    case Type::Integer:
        return file ? "INTEGER" : "BIGINT";
    case Type::Real:
        return file ? "REAL" : "DOUBLE PRECISION";
    case Type::DateTime:
        return file ? "TEXT" : "TIMESTAMP(0)";
    case Type::Id:
        return file ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                    : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    case Type::Flag:
        return file ? "INTEGER DEFAULT 0" : "BIGINT DEFAULT 0";
    case Type::Bytes:
        return file ? "BLOB" : "BYTEA";
    }
    return "TEXT";
}

QByteArray createTableSql(const Table& table, Backend backend)
{
    QByteArray sql = QByteArray("CREATE TABLE IF NOT EXISTS ").append(table.name).append(" (");
    const char* separator = "";
    for (const Column& column : table.columns) {
        sql.append(separator)
            .append(' ')
            .append(column.name)
            .append(' ')
            .append(typeSql(column.type, backend));
        separator = ",";
    }
    // The file orders the units by rowid, the order of registration; the server's
    // tables have no such column of their own.
    if (backend == Backend::Postgres && qstrcmp(table.name, "Systems_Info") == 0)
        sql.append(", rowid BIGINT GENERATED BY DEFAULT AS IDENTITY");
    return sql.append(')');
}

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
    "CREATE INDEX IF NOT EXISTS Chg_Serial_ix ON Change_History (Chg_SyI_Serialnumber, Chg_Id)",
    // One outcome per change: a second is refused.
    "CREATE UNIQUE INDEX IF NOT EXISTS ChgOut_Change_ix ON Change_Outcomes (ChgOut_Chg_Id)",
    "CREATE INDEX IF NOT EXISTS ChgLim_Serial_Input_ix ON Change_Limits (ChgLim_SyI_Serialnumber, "
    "ChgLim_Sensornumber)",
};

} // namespace

namespace {

// The server keeps the version in a table of its own; the file in its header.
constexpr char kServerVersionTable[] =
    "CREATE TABLE IF NOT EXISTS Schema_Version (Version BIGINT NOT NULL)";

std::int64_t schemaVersion(Database& db)
{
    if (db.backend() == Backend::File)
        return db.scalar("PRAGMA user_version");
    db.exec(kServerVersionTable);
    return db.scalar("SELECT COALESCE(MAX(Version), 0) FROM Schema_Version");
}

void setSchemaVersion(Database& db)
{
    if (db.backend() == Backend::File) {
        db.exec(QByteArray("PRAGMA user_version=")
                    .append(QByteArray::number(kSchemaVersion))
                    .constData());
        return;
    }
    db.exec("DELETE FROM Schema_Version");
    db.prepare("INSERT INTO Schema_Version (Version) VALUES (?)").bind(1, kSchemaVersion).run();
}

// A trigger function that announces "schema.table" (the table's name in lower case)
// on `channel`. A channel is the database's, shared by every schema in it: the schema
// tells a listener whether the announcement is of its own tables.
void createAnnouncingFunction(Database& db, const char* function, const char* channel)
{
    db.exec(QByteArray("CREATE OR REPLACE FUNCTION ")
                .append(function)
                .append("() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_notify('")
                .append(channel)
                .append("', TG_TABLE_SCHEMA || '.' || lower(TG_TABLE_NAME)); RETURN NULL; END $$")
                .constData());
}

// A trigger named <table>_<suffix> on each table that calls `function` after each
// statement of `events`. Dropped and made again at each start, so that a changed
// definition takes effect.
void createAnnouncingTriggers(Database& db, const char* function, const char* events,
                              const char* suffix, std::initializer_list<const char*> tables)
{
    for (const char* table : tables) {
        const QByteArray trigger = QByteArray(table).append('_').append(suffix);
        db.exec(QByteArray("DROP TRIGGER IF EXISTS ")
                    .append(trigger)
                    .append(" ON ")
                    .append(table)
                    .append("; CREATE TRIGGER ")
                    .append(trigger)
                    .append(" AFTER ")
                    .append(events)
                    .append(" ON ")
                    .append(table)
                    .append(" FOR EACH STATEMENT EXECUTE FUNCTION ")
                    .append(function)
                    .append("()")
                    .constData());
    }
}

// A row queued by a terminal wakes the server at once (LISTEN on kQueueChannel); what
// the server writes reaches the terminals that show it (kLiveChannel). The file
// database has only the timers and its data version.
void createAnnouncements(Database& db)
{
    createAnnouncingFunction(db, "veltrano_queue_notify", kQueueChannel);
    createAnnouncingTriggers(db, "veltrano_queue_notify", "INSERT", "queued",
                             {"Terminal_Requests", "Terminal_Ping_Requests"});
    createAnnouncingFunction(db, "veltrano_live_notify", kLiveChannel);
    createAnnouncingTriggers(db, "veltrano_live_notify", "INSERT OR UPDATE OR DELETE", "live",
                             {"Systems_Current_Condition", "Systems_Faults",
                              "Sensors_Current_Condition", "Sensors_Events",
                              "Powermonitoring_Current_Condition", "Powermonitoring_Events",
                              "Systems_Info", "Sensors_Info", "Powermonitoring_Info", "Events"});
    // A terminal waits for the answer to its request, which the server writes in place.
    createAnnouncingTriggers(db, "veltrano_live_notify", "UPDATE", "answered",
                             {"Terminal_Requests"});
    // A page of the history shows a change as it is made and when its outcome comes.
    createAnnouncingTriggers(db, "veltrano_live_notify", "INSERT", "live",
                             {"Change_History", "Change_Outcomes"});
}

constexpr char kAppendOnly[] = "the change history is append-only";

// The history is written once and never changed: the database itself refuses an
// UPDATE or a DELETE of its rows (and, on PostgreSQL, a TRUNCATE), whoever sends it.
void guardHistory(Database& db)
{
    if (db.backend() == Backend::File) {
        for (const Table& history : historyTables()) {
            const char* table = history.name;
            for (const char* action : {"UPDATE", "DELETE"}) {
                db.exec(QByteArray("CREATE TRIGGER IF NOT EXISTS ")
                            .append(table)
                            .append("_no_")
                            .append(QByteArray(action).toLower())
                            .append(" BEFORE ")
                            .append(action)
                            .append(" ON ")
                            .append(table)
                            .append(" BEGIN SELECT RAISE(ABORT, '")
                            .append(kAppendOnly)
                            .append("'); END")
                            .constData());
            }
        }
        return;
    }
    db.exec(QByteArray("CREATE OR REPLACE FUNCTION veltrano_append_only() RETURNS trigger "
                       "LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '")
                .append(kAppendOnly)
                .append(": % refused on %', TG_OP, TG_TABLE_NAME; END $$")
                .constData());
    for (const Table& history : historyTables()) {
        const char* table = history.name;
        for (const auto& [suffix, clause] :
             {std::pair{"_no_change", "UPDATE OR DELETE ON %1 FOR EACH ROW"},
              std::pair{"_no_truncate", "TRUNCATE ON %1 FOR EACH STATEMENT"}}) {
            const QByteArray trigger = QByteArray(table).append(suffix);
            db.exec(QByteArray("DROP TRIGGER IF EXISTS ")
                        .append(trigger)
                        .append(" ON ")
                        .append(table)
                        .append("; CREATE TRIGGER ")
                        .append(trigger)
                        .append(" BEFORE ")
                        .append(QByteArray(clause).replace("%1", table))
                        .append(" EXECUTE FUNCTION veltrano_append_only()")
                        .constData());
        }
    }
}

} // namespace

void createSchema(Database& db)
{
    Transaction transaction(db);
    const std::int64_t version = schemaVersion(db);
    if (version > kSchemaVersion)
        throw StoreError(
            QStringLiteral("%1 has schema version %2; this program knows version %3 and older")
                .arg(db.path())
                .arg(version)
                .arg(kSchemaVersion)
                .toStdString());
    for (const auto* list : {&tables(), &historyTables()}) {
        for (const Table& table : *list)
            db.exec(createTableSql(table, db.backend()).constData());
    }
    for (const char* sql : kIndexes)
        db.exec(sql);
    guardHistory(db);
    if (db.backend() == Backend::Postgres)
        createAnnouncements(db);
    if (version < kSchemaVersion)
        setSchemaVersion(db);
    transaction.commit();
}

QStringList missingTables(Database& db)
{
    QStringList present;
    Statement names =
        db.prepare(db.backend() == Backend::File
                       ? "SELECT name FROM sqlite_master WHERE type = 'table'"
                       : "SELECT table_name FROM information_schema.tables"
                         " WHERE table_schema = current_schema() AND table_type = 'BASE TABLE'");
    while (names.step())
        present << names.text(0);
    QStringList missing;
    for (const Table& table : tables()) {
        const QString name = QString::fromLatin1(table.name);
        // The server folds the unquoted names to lower case.
        if (!present.contains(name, Qt::CaseInsensitive))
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
