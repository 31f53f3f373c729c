// The same unit drained into the encrypted file and into PostgreSQL leaves the same
// rows in both: what a terminal reads does not depend on the database it reads.

#include "support/live_rows.h"
#include "support/rig.h"
#include "support/simulated_memory.h"
#include "support/test_backend.h"

#include <gtest/gtest.h>

namespace {

const QString kSerial = QStringLiteral("A1000001");

// What a terminal reads of each table, the server's own extra column aside. Reals as
// exact numbers: the two databases print them with different digits.
QStringList tableRows(store::Database& db)
{
    const char* queries[] = {
        "SELECT SyI_Serialnumber, SyI_Model, SyI_Softver, SyI_Hardver, SyI_Commport, "
        "SyI_Baudrate, SyI_Locationnumber, SyI_Systemname, SyI_Online, SyI_Used, "
        "SyI_EventsTable_Pagebyteswritten, SyI_EventsTable_Lastpagesn, SyI_EventsTable_LastrecSN "
        "FROM Systems_Info",
        "SELECT * FROM Sensors_Info",
        "SELECT * FROM Powermonitoring_Info",
        "SELECT * FROM Systems_Current_Condition",
        "SELECT * FROM Systems_Faults",
        "SELECT * FROM Sensors_Current_Condition",
        "SELECT * FROM Sensors_Events",
        "SELECT * FROM Powermonitoring_Current_Condition",
        "SELECT * FROM Powermonitoring_Events",
        "SELECT * FROM Events",
        "SELECT * FROM Records",
    };
    QStringList all;
    for (const char* sql : queries) {
        store::Statement q = db.prepare(sql);
        QStringList rows;
        while (q.step()) {
            QStringList fields;
            for (int c = 0; c < q.columnCount(); ++c) {
                const store::Value v = q.value(c);
                if (const auto* d = std::get_if<double>(&v))
                    fields << QString::number(*d, 'g', 17);
                else
                    fields << (q.isNull(c) ? QStringLiteral("NULL") : q.text(c));
            }
            rows << QString::fromLatin1(sql).section(u' ', -1) + u':' + fields.join(u'|');
        }
        rows.sort();
        all << rows;
    }
    return all;
}

QStringList drainedInto(store::Backend backend)
{
    testsupport::Rig r(backend);
    sim::UnitConfig cfg = testsupport::unitConfig(kSerial);
    testsupport::useInputs(cfg, 3);
    cfg.loggingMinutes = 10;
    cfg.eventMinutes = 60;
    cfg.historyDays = 3;
    cfg.extraMains = 1;
    cfg.sensorFaults = 0x4;
    testsupport::addUnitWith(r, 1, cfg);
    for (int n = 1; n <= 20; ++n)
        r.t.db
            .prepare(
                "INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, "
                "SeI_Sensortype, SeI_Maxlimit, SeI_Minlimit, SeI_Maxlimitused, "
                "SeI_Minlimitused, SeI_Sensorname, SeI_Used, "
                "SeI_RecordsTable_Pagebyteswritten, SeI_RecordsTable_Lastpagesn, "
                "SeI_RecordsTable_LastrecSN) VALUES (?, ?, 0, 30.5, -2.25, 1, 1, ?, ?, 0, 0, 0)")
            .bind(1, kSerial)
            .bind(2, n)
            .bind(3, QStringLiteral("Θάλαμος %1").arg(n))
            .bind(4, n <= 3)
            .run();
    for (int n = 1; n <= 4; ++n)
        testsupport::addMainsInput(r.t.db, kSerial, n, n <= 2);

    r.engine.connect();
    for (int cycle = 0; cycle < 500 && r.timers.interval(schedule::TimerId::SystemScan) == 500;
         ++cycle)
        r.nextCycle();
    EXPECT_NE(r.timers.interval(schedule::TimerId::SystemScan), 500) << "records still pending";
    EXPECT_TRUE(r.face.reports.isEmpty()) << r.face.reports.join('\n').toStdString();
    return tableRows(r.t.db);
}

TEST(BackendsAgree, ADrainLeavesTheSameRowsInTheFileAndOnPostgreSQL)
{
    if (!testsupport::onPostgres())
        GTEST_SKIP() << "needs the PostgreSQL cluster of the test run";
    const QStringList file = drainedInto(store::Backend::File);
    const QStringList server = drainedInto(store::Backend::Postgres);
    EXPECT_GT(file.filter(QStringLiteral("Records:")).size(), 3 * 3 * 24 * 6 - 10);
    EXPECT_GT(file.filter(QStringLiteral("Events:")).size(), 3 * 24 - 2);
    EXPECT_EQ(file, server);
}

} // namespace
