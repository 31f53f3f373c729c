// The tables and columns the terminals rely on, the indexes of the lookups,
// and the emptying of the live state at start-up.

#include "store/schema.h"
#include "store_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace store {
namespace {

using Columns = std::vector<std::pair<const char*, const char*>>;

// Written out from the database contract, independently of the schema code.
const std::map<QString, Columns>& expectedTables()
{
    // Built once on first call and shared by every test. Being a std::map, it iterates in key
    // order, which for these ASCII names is alphabetical. Within each table the vector keeps the
    // columns in declaration order, so a column that is reordered, renamed or retyped shows up as
    // a mismatch.
    static const std::map<QString, Columns> tables = {
        {"Systems_Info",
         {{"SyI_Serialnumber", "TEXT"},
          {"SyI_Model", "TEXT"},
          {"SyI_Softver", "TEXT"},
          {"SyI_Hardver", "TEXT"},
          {"SyI_Commport", "INTEGER"},
          {"SyI_Baudrate", "INTEGER"},
          {"SyI_Locationnumber", "INTEGER"},
          {"SyI_Systemname", "TEXT"},
          {"SyI_Online", "INTEGER"},
          {"SyI_Used", "INTEGER"},
          {"SyI_EventsTable_Pagebyteswritten", "INTEGER"},
          {"SyI_EventsTable_Lastpagesn", "INTEGER"},
          {"SyI_EventsTable_LastrecSN", "INTEGER"}}},
        {"Sensors_Info",
         {{"SeI_SyI_Serialnumber", "TEXT"},
          {"SeI_Sensornumber", "INTEGER"},
          {"SeI_Sensortype", "INTEGER"},
          {"SeI_Maxlimit", "REAL"},
          {"SeI_Minlimit", "REAL"},
          {"SeI_Maxlimitused", "INTEGER"},
          {"SeI_Minlimitused", "INTEGER"},
          {"SeI_Sensorname", "TEXT"},
          {"SeI_Used", "INTEGER"},
          {"SeI_RecordsTable_Pagebyteswritten", "INTEGER"},
          {"SeI_RecordsTable_Lastpagesn", "INTEGER"},
          {"SeI_RecordsTable_LastrecSN", "INTEGER"}}},
        {"Powermonitoring_Info",
         {{"PmI_SyI_Serialnumber", "TEXT"},
          {"PmI_Powernumber", "INTEGER"},
          {"PmI_Powername", "TEXT"},
          {"PmI_Used", "INTEGER"}}},
        {"Systems_Current_Condition",
         {{"SyCC_SyI_Serialnumber", "TEXT"},
          {"SyCC_Alarmcondition", "INTEGER"},
          {"SyCC_RelayBcondition", "INTEGER"},
          {"SyCC_Inacall", "INTEGER"},
          {"SyCC_Rtc", "TEXT"},
          {"SyCC_EventsFile_Firstpage", "INTEGER"},
          {"SyCC_EventsFile_Lastpage", "INTEGER"},
          {"SyCC_EventsFile_Pagebyteswritten", "INTEGER"},
          {"SyCC_EventsFile_Lastpagesn", "INTEGER"}}},
        {"Systems_Faults",
         {{"SyF_SyI_Serialnumber", "TEXT"},
          {"SyF_Faulttype", "INTEGER"},
          {"SyF_Faultinfo", "TEXT"}}},
        {"Sensors_Current_Condition",
         {{"SeCC_SyI_Serialnumber", "TEXT"},
          {"SeCC_Sensornumber", "INTEGER"},
          {"SeCC_Currvalue", "REAL"},
          {"SeCC_Outofbounds", "INTEGER"},
          {"SeCC_Notpowered", "INTEGER"},
          {"SeCC_Firstpage", "INTEGER"},
          {"SeCC_Lastpage", "INTEGER"},
          {"SeCC_Pagebyteswritten", "INTEGER"},
          {"SeCC_Lastpagesn", "INTEGER"}}},
        {"Sensors_Events",
         {{"SeE_SyI_Serialnumber", "TEXT"},
          {"SeE_Sensornumber", "INTEGER"},
          {"SeE_Eventnumber", "INTEGER"},
          {"SeE_Eventtype", "INTEGER"},
          {"SeE_Recordedvalue", "REAL"},
          {"SeE_BeforeCounter", "INTEGER"},
          {"SeE_Recordeddatetime", "TEXT"},
          {"SeE_Recipients", "INTEGER"}}},
        {"Powermonitoring_Current_Condition",
         {{"PmCC_SyI_Serialnumber", "TEXT"},
          {"PmCC_Powernumber", "INTEGER"},
          {"PmCC_Powerfault", "INTEGER"},
          {"PmCC_Powercondition", "INTEGER"}}},
        {"Powermonitoring_Events",
         {{"PmE_SyI_Serialnumber", "TEXT"},
          {"PmE_Eventnumber", "INTEGER"},
          {"PmE_Eventpowercondition", "INTEGER"},
          {"PmE_BeforeCounter", "INTEGER"},
          {"PmE_Recordeddatetime", "TEXT"},
          {"PmE_Recipients", "INTEGER"}}},
        {"Events",
         {{"Event_SyI_Serialnumber", "TEXT"},
          {"Event_EventSource", "INTEGER"},
          {"Event_Datetime", "TEXT"},
          {"Event_Value", "REAL"},
          {"Event_Condition", "INTEGER"},
          {"Event_SeI_Sensortype", "INTEGER"},
          {"Event_SystemEventSN", "INTEGER"}}},
        {"Records",
         {{"Rec_SyI_Serialnumber", "TEXT"},
          {"Rec_SeI_Sensornumber", "INTEGER"},
          {"Rec_Datetime", "TEXT"},
          {"Rec_Value", "REAL"},
          {"Rec_Sensortype", "INTEGER"},
          {"Rec_SensRecSN", "INTEGER"}}},
        {"Terminal_Requests",
         {{"TrmReq_Id", "INTEGER"},
          {"TrmReq_SyI_Serialnumber", "TEXT"},
          {"TrmReq_Requesttype", "INTEGER"},
          {"TrmReq_Attributes", "TEXT"},
          {"TrmReq_Requestreply", "INTEGER"},
          {"TrmReq_Requestcompleted", "INTEGER"}}},
        {"Terminal_Ping_Requests",
         {{"TrmPingReq_Id", "INTEGER"}, {"TrmPingReq_Served", "INTEGER"}}},
        // The server's history of changes (docs/change-history.md).
        {"Change_History",
         {{"Chg_Id", "INTEGER"},
          {"Chg_Timeutcms", "INTEGER"},
          {"Chg_SyI_Serialnumber", "TEXT"},
          {"Chg_Kind", "INTEGER"},
          {"Chg_Who", "TEXT"},
          {"Chg_Blockbefore", "BLOB"},
          {"Chg_Blockafter", "BLOB"},
          {"Chg_Changedfields", "TEXT"},
          {"Chg_TrmReq_Id", "INTEGER"},
          {"Chg_Requesttype", "INTEGER"},
          {"Chg_Attributes", "TEXT"}}},
        {"Change_Outcomes",
         {{"ChgOut_Id", "INTEGER"},
          {"ChgOut_Chg_Id", "INTEGER"},
          {"ChgOut_Timeutcms", "INTEGER"},
          {"ChgOut_Outcome", "INTEGER"},
          {"ChgOut_Requestreply", "INTEGER"}}},
        {"Change_Limits",
         {{"ChgLim_Id", "INTEGER"},
          {"ChgLim_Chg_Id", "INTEGER"},
          {"ChgLim_SyI_Serialnumber", "TEXT"},
          {"ChgLim_Sensornumber", "INTEGER"},
          {"ChgLim_Maxlimitbefore", "REAL"},
          {"ChgLim_Minlimitbefore", "REAL"},
          {"ChgLim_Maxlimitafter", "REAL"},
          {"ChgLim_Minlimitafter", "REAL"},
          {"ChgLim_Loggingsecondsbefore", "INTEGER"},
          {"ChgLim_Loggingsecondsafter", "INTEGER"}}},
    };
    // The reference stays valid for the rest of the program because it points at the
    // function-local static.
    return tables;
}

// Each test gets its own temporary directory holding a database on which createSchema has already
// run, so no test sees another's rows.
class SchemaTest : public ::testing::Test {
  protected:
    // Static and taking the directory as a parameter so it can serve as the default initializer of
    // db below, before any member function could run.
    static Database freshDatabase(const QTemporaryDir& d)
    {
        // The database file sits inside the temporary directory under kDatabaseFile, the same name
        // the start-up code uses.
        Database db = Database::open(d.filePath(QLatin1String(kDatabaseFile)));
        createSchema(db);
        return db;
    }
    // Counts the rows of one table. The name is pasted into the SQL text rather than bound,
    // because SQLite cannot bind identifiers; callers pass names taken from expectedTables or
    // liveTables.
    std::int64_t count(const QString& table)
    {
        // The QByteArray from toUtf8 lives until the end of the full expression, so the pointer
        // from constData stays valid for the whole scalar call.
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table).toUtf8().constData());
    }

    // Declared before db, so it is constructed first; freshDatabase needs the directory to exist
    // when db is initialised.
    QTemporaryDir dir;
    Database db = freshDatabase(dir);
};

TEST_F(SchemaTest, EveryTableAndColumnAsNamed)
{
    QStringList tables;
    // Skips SQLite's own tables, such as the sqlite_sequence that SQLite adds for AUTOINCREMENT
    // tables, so only tables the schema creates are compared. The result is sorted by name to
    // match the map's order.
    Statement list = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                                "LIKE 'sqlite_%' ORDER BY name");
    while (list.step())
        tables << list.text(0);
    // Taken in map order, so the two lists line up only if both contain exactly the same set of
    // tables.
    QStringList expectedNames;
    for (const auto& entry : expectedTables())
        expectedNames << entry.first;
    // EXPECT rather than ASSERT, so that the per-table column checks below still run and report
    // after a missing or extra table.
    EXPECT_EQ(tables, expectedNames);

    for (const auto& [table, columns] : expectedTables()) {
        QStringList want;
        for (const auto& [name, type] : columns)
            want << QStringLiteral("%1 %2").arg(QLatin1String(name), QLatin1String(type));
        QStringList got;
        Statement info =
            db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(table).toUtf8().constData());
        while (info.step())
            got << info.text(1) + QLatin1Char(' ') + info.text(2);
        // The table name is streamed into the failure message so a mismatch identifies its table.
        EXPECT_EQ(got, want) << table.toStdString();
    }
}

TEST_F(SchemaTest, LookupsUseAnIndex)
{
    // The placeholders stay unbound. EXPLAIN QUERY PLAN only plans the statement, and the plan
    // does not depend on the values.
    const char* lookups[] = {
        "SELECT * FROM Systems_Info WHERE SyI_Serialnumber = ?",
        "SELECT * FROM Sensors_Info WHERE SeI_SyI_Serialnumber = ? AND SeI_Sensornumber = ?",
        "SELECT COUNT(*) FROM Sensors_Info WHERE SeI_SyI_Serialnumber = ?",
        "SELECT * FROM Powermonitoring_Info WHERE PmI_SyI_Serialnumber = ? AND PmI_Powernumber = ?",
        "SELECT * FROM Systems_Current_Condition WHERE SyCC_SyI_Serialnumber = ?",
        "SELECT * FROM Systems_Faults WHERE SyF_SyI_Serialnumber = ?",
        "SELECT * FROM Sensors_Current_Condition WHERE SeCC_SyI_Serialnumber = ? AND "
        "SeCC_Sensornumber = ?",
        "SELECT * FROM Sensors_Events WHERE SeE_SyI_Serialnumber = ? AND SeE_Sensornumber = ?",
        "SELECT * FROM Powermonitoring_Current_Condition WHERE PmCC_SyI_Serialnumber = ? AND "
        "PmCC_Powernumber = ?",
        "SELECT * FROM Powermonitoring_Events WHERE PmE_SyI_Serialnumber = ?",
        "SELECT * FROM Events WHERE Event_SyI_Serialnumber = ? AND Event_EventSource = ? AND "
        "Event_Datetime > ?",
        "SELECT * FROM Records WHERE Rec_SyI_Serialnumber = ? AND Rec_SeI_Sensornumber = ? AND "
        "Rec_Datetime > ?",
        "SELECT * FROM Terminal_Requests WHERE TrmReq_SyI_Serialnumber = ? AND "
        "TrmReq_Requestcompleted = 0",
        "SELECT TrmReq_Requestcompleted FROM Terminal_Requests WHERE TrmReq_Requestcompleted = 0",
        "SELECT * FROM Terminal_Ping_Requests WHERE TrmPingReq_Served = 0",
        "SELECT * FROM Change_History WHERE Chg_SyI_Serialnumber = ? ORDER BY Chg_Id DESC",
        "SELECT * FROM Change_Outcomes WHERE ChgOut_Chg_Id = ?",
        "SELECT * FROM Change_Limits WHERE ChgLim_SyI_Serialnumber = ? AND ChgLim_Sensornumber = ?",
    };
    for (const char* sql : lookups) {
        // The prefix turns each lookup into a request for its plan, so nothing is actually read
        // from the tables.
        Statement plan = db.prepare(QByteArray("EXPLAIN QUERY PLAN ").append(sql).constData());
        QString detail;
        // A plan may have several rows, one per step; column 3 holds the readable detail. The rows
        // are joined with ';' so every step is searched.
        while (plan.step())
            detail += plan.text(3) + QLatin1Char(';');
        // Both words are required, so a plain "SCAN table" fails. A lookup by rowid, whose detail
        // reads "USING INTEGER PRIMARY KEY", also lacks INDEX and would not pass.
        EXPECT_TRUE(detail.contains(QLatin1String("USING"))
                    && detail.contains(QLatin1String("INDEX")))
            << sql << " -> " << detail.toStdString();
    }
}

TEST_F(SchemaTest, CreatingAgainKeepsTheRowsAndTheVersion)
{
    // Only two columns are set; the row exists just to show that a second createSchema does not
    // drop or recreate Records.
    db.exec("INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SensRecSN) VALUES ('VT1', 1)");
    createSchema(db);
    EXPECT_EQ(count(QStringLiteral("Records")), 1);
    // After the repeated call the stored version is still the current one rather than being reset
    // or bumped.
    EXPECT_EQ(db.scalar("PRAGMA user_version"), kSchemaVersion);
}

TEST_F(SchemaTest, NewerSchemaVersionIsRefused)
{
    // Marks the file as written by schema version 2.
    db.exec("PRAGMA user_version=2");
    // createSchema must throw here rather than go on with the file as it is.
    EXPECT_THROW(createSchema(db), StoreError);
    // The refusal must not rewrite the stored version.
    EXPECT_EQ(db.scalar("PRAGMA user_version"), 2);
}

TEST_F(SchemaTest, TerminalQueuesNumberTheirRowsAndStartOpen)
{
    // The id and the completed flag are left out, so the schema must supply both.
    Statement request = db.prepare("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, "
                                   "TrmReq_Requesttype, TrmReq_Attributes) VALUES (?, ?, ?)");
    // Calls chain because bind returns the statement; run executes it once.
    request.bind(1, QStringLiteral("VT1")).bind(2, 4).bind(3, QStringLiteral("Ψυγείο;3")).run();
    const std::int64_t first = db.lastInsertRowId();
    // A prepared statement must be reset before it can run again. All three parameters are then
    // bound anew.
    request.reset();
    request.bind(1, QStringLiteral("VT1")).bind(2, 1).bind(3, QString()).run();
    // The second request gets a higher number than the first, so the ids keep insertion order.
    EXPECT_GT(db.lastInsertRowId(), first);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Terminal_Requests WHERE TrmReq_Requestcompleted = 0"),
              2);
    // No row predates the first request, so numbering starts with the first insert in an empty
    // table.
    EXPECT_EQ(db.scalar("SELECT MIN(TrmReq_Id) FROM Terminal_Requests"), first);

    // DEFAULT VALUES works only because every column of this table has a default or is generated;
    // TrmPingReq_Served must default to 0.
    db.exec("INSERT INTO Terminal_Ping_Requests DEFAULT VALUES");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Terminal_Ping_Requests WHERE TrmPingReq_Served = 0"),
              1);
}

TEST_F(SchemaTest, LiveTablesInStartUpOrder)
{
    // QStringList equality compares order too, so this pins the exact sequence, which is not
    // alphabetical: Terminal_Requests comes before Terminal_Ping_Requests.
    EXPECT_EQ(
        liveTables(),
        QStringList({"Powermonitoring_Current_Condition", "Powermonitoring_Events",
                     "Sensors_Current_Condition", "Sensors_Events", "Systems_Current_Condition",
                     "Systems_Faults", "Terminal_Requests", "Terminal_Ping_Requests"}));
}

TEST_F(SchemaTest, EmptyingLiveTablesKeepsRegistrationsAndLogs)
{
    // One row in every table, with only its serial number (or nothing) set.
    for (const auto& [table, columns] : expectedTables()) {
        // Takes the first column whose name ends in "Serialnumber", for example
        // TrmReq_SyI_Serialnumber in Terminal_Requests. Terminal_Ping_Requests and Change_Outcomes
        // have none and fall to DEFAULT VALUES.
        const auto serial = std::find_if(columns.begin(), columns.end(), [](const auto& column) {
            return QLatin1String(column.first).endsWith(QLatin1String("Serialnumber"));
        });
        // For Records this gives "INSERT INTO Records (Rec_SyI_Serialnumber) VALUES ('VT1')".
        // Every other column must therefore accept NULL or have a default, or exec would fail
        // here.
        const QString sql = serial == columns.end()
                                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES ('VT1')")
                                      .arg(table, QLatin1String(serial->first));
        db.exec(sql.toUtf8().constData());
    }
    // This is the only step between filling and counting, so every difference comes from it.
    emptyLiveTables(db);
    // A live table must end with 0 rows and every other table must keep its single row, which
    // covers registrations, logs and the change history.
    for (const auto& [table, columns] : expectedTables())
        EXPECT_EQ(count(table), liveTables().contains(table) ? 0 : 1) << table.toStdString();
}

} // namespace
} // namespace store
