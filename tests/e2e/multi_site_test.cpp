// A group of sites in one PostgreSQL database, set up as README's "Many sites, one
// database" tells a site's administrator: docs/multi-site.sql run by the superuser for
// each site before and after its server's first start, three real servers each as its
// site's own login role on its own schema with a simulated unit on a pseudo-terminal,
// and the terminals' role, which reads every site and queues into each.

#include "store/schema.h"
#include "store/terminal_queues.h"
#include "support/headless_server.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

using testsupport::busyUnit;
using testsupport::SimulatedUnit;

const QString kSetupFile = QStringLiteral(VELTRANO_SOURCE_DIR "/docs/multi-site.sql");
const QString kReadme = QStringLiteral(VELTRANO_SOURCE_DIR "/README.md");

QByteArray fileText(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST(MultiSiteReadme, ShowsTheSetupFileAsItIs)
{
    const QByteArray sql = fileText(kSetupFile);
    ASSERT_FALSE(sql.isEmpty());
    EXPECT_TRUE(fileText(kReadme).contains("```\n" + sql + "```\n"))
        << "README.md no longer shows docs/multi-site.sql as it is";
}

// One site: its name (the schema and its server's login role), its unit, and its
// server with a data folder and a home of its own.
struct Site {
    QString name;
    SimulatedUnit unit;
    QTemporaryDir folder;
    QTemporaryDir home;
    QProcess server;
    QString output;

    QString serverOutput()
    {
        output += QString::fromUtf8(server.readAllStandardError());
        return output;
    }
};

constexpr int kPollMs = 100;
constexpr int kWaitMs = 60000; // what never happens on a loaded machine either

class MultiSite : public ::testing::Test, private testsupport::WithApplication {
  protected:
    void SetUp() override
    {
        if (!testsupport::onPostgres())
            GTEST_SKIP() << "needs the PostgreSQL cluster of the test run";
        cluster = testsupport::postgresCluster();
        // Roles belong to the whole cluster, which tests running at the same time share.
        const QString prefix = QStringLiteral("ms%1").arg(QCoreApplication::applicationPid());
        terminal = prefix + QStringLiteral("_terminal");
        for (int n = 1; n <= 3; ++n) {
            auto site = std::make_unique<Site>();
            site->name = prefix + QStringLiteral("_site") + QString::number(n);
            site->unit = busyUnit(n, QStringLiteral("A100000%1").arg(n).toLatin1().constData());
            sites.push_back(std::move(site));
        }

        for (const auto& site : sites)
            ASSERT_NO_FATAL_FAILURE(runSetupFile(*site, "set up"));
        // What the server does at its first start, as its own role: its tables in its
        // schema; then the unit as the search registers it, off line until its server
        // has started and found it.
        for (const auto& site : sites) {
            store::Database db = store::Database::connect(serverConninfo(*site));
            store::createSchema(db);
            testsupport::registerUnit(db, site->unit.cfg, site->unit.com, site->unit.rows);
            store::setAllUsedOffline(db);
        }
        for (const auto& site : sites)
            ASSERT_NO_FATAL_FAILURE(runSetupFile(*site, "ready"));

        QStringList units;
        for (const auto& site : sites)
            units << testsupport::simArgument(site->unit);
        QString error;
        ASSERT_TRUE(simulator.start(testsupport::kSimProgram, units, &error))
            << error.toStdString();
        for (const auto& site : sites)
            ASSERT_NO_FATAL_FAILURE(startServer(*site));
        for (const auto& site : sites) {
            store::Database db = terminalConnection(*site);
            ASSERT_TRUE(waitFor([&] {
                return db.scalar("SELECT SyI_Online FROM Systems_Info") == 1;
            })) << site->serverOutput().toStdString();
        }
    }

    void TearDown() override
    {
        for (const auto& site : sites) {
            if (site->server.state() != QProcess::NotRunning) {
                site->server.kill();
                site->server.waitForFinished(5000);
            }
        }
        if (sites.empty() || cluster.isEmpty())
            return;
        // What the setup file made, and everything in it; the sites' roles first, whose
        // default privileges name the terminals' role.
        QStringList roles;
        for (const auto& site : sites)
            roles << site->name;
        roles << terminal;
        try {
            store::Database admin = store::Database::connect(cluster);
            for (const QString& role : roles) {
                const QByteArray name = role.toLatin1();
                if (admin.scalar(QByteArray("SELECT COUNT(*) FROM pg_roles WHERE rolname = '")
                                     .append(name)
                                     .append('\'')
                                     .constData())
                    == 1)
                    admin.exec(QByteArray("DROP OWNED BY ")
                                   .append(name)
                                   .append(" CASCADE; DROP ROLE ")
                                   .append(name)
                                   .constData());
            }
        } catch (const store::StoreError& e) {
            ADD_FAILURE() << "the roles were not dropped: " << e.what();
        }
    }

    // Runs docs/multi-site.sql for the site as the superuser, with psql as the README
    // shows; it must end saying `outcome`. Tests running at the same time run it one at
    // a time: PostgreSQL refuses two changes of the rights on public at once ("tuple
    // concurrently updated"); the session's lock ends with psql.
    void runSetupFile(const Site& site, const char* outcome)
    {
        QProcess psql;
        psql.setProcessChannelMode(QProcess::MergedChannels);
        psql.start(QStringLiteral("psql"),
                   {"-X", "-d", cluster, "-v", "site=" + site.name, "-v", "terminal=" + terminal,
                    "-c", "SELECT pg_advisory_lock(hashtext('multi-site.sql'))", "-f", kSetupFile});
        ASSERT_TRUE(psql.waitForFinished(30000));
        const QString output = QString::fromUtf8(psql.readAll());
        ASSERT_EQ(psql.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(site.name + QStringLiteral(": ") + QLatin1String(outcome)))
            << output.toStdString();
    }

    [[nodiscard]] QString serverConninfo(const Site& site) const
    {
        return testsupport::inSchema(cluster, site.name, site.name);
    }

    // The terminals' role, with the site's schema in its search path.
    [[nodiscard]] store::Database terminalConnection(const Site& site) const
    {
        return store::Database::connect(testsupport::inSchema(cluster, site.name, terminal));
    }

    [[nodiscard]] QStringList serverArguments(const Site& site, const QString& folder) const
    {
        return {"--headless",
                "--data-dir",
                folder,
                "--connect",
                "--database",
                serverConninfo(site),
                "--port",
                QStringLiteral("COM%1=%2").arg(site.unit.com).arg(simulator.path(site.unit.com))};
    }

    void startServer(Site& site)
    {
        testsupport::usePrivateHome(site.server, site.home.path());
        site.server.start(testsupport::kServerProgram, serverArguments(site, site.folder.path()));
        ASSERT_TRUE(site.server.waitForStarted(5000)) << site.server.errorString().toStdString();
    }

    // Polls until `done` holds; false once a server has ended or kWaitMs passed.
    template <typename Done> bool waitFor(Done done)
    {
        const QDeadlineTimer deadline(kWaitMs);
        while (!done()) {
            for (const auto& site : sites) {
                if (site->server.state() == QProcess::NotRunning)
                    return false;
            }
            if (deadline.hasExpired())
                return false;
            sites.front()->server.waitForFinished(kPollMs); // a pause that ends early if it does
        }
        return true;
    }

    QString cluster;
    QString terminal;
    std::vector<std::unique_ptr<Site>> sites;
    testsupport::SimProcess simulator;
};

bool refused(store::Database& db, const QByteArray& sql, std::string* error)
{
    try {
        db.exec(sql.constData());
    } catch (const store::StoreError& e) {
        *error = e.what();
        return QByteArray(e.what()).contains("permission denied");
    }
    *error = "it ran";
    return false;
}

TEST_F(MultiSite, EachServerDrainsItsUnitIntoItsOwnSchemaAndReachesNoOther)
{
    for (const auto& site : sites) {
        store::Database db = terminalConnection(*site);
        const SimulatedUnit& u = site->unit;
        EXPECT_TRUE(waitFor([&] {
            return testsupport::copiedEverything(db, u.cfg.serial, testsupport::inputsInUse(u.cfg));
        })) << site->serverOutput().toStdString();
        // Its unit's rows only.
        EXPECT_GT(db.scalar("SELECT COUNT(*) FROM Records"), 0);
        EXPECT_EQ(
            db.scalar(QByteArray("SELECT COUNT(*) FROM Records WHERE Rec_SyI_Serialnumber <> '")
                          .append(u.cfg.serial.toLatin1())
                          .append('\'')
                          .constData()),
            0);
    }

    // What a server's role may not do outside its schema: %1 is another site's schema.
    const char* const kOutside[] = {
        "SELECT COUNT(*) FROM %1.Records",
        "INSERT INTO %1.Terminal_Ping_Requests (TrmPingReq_Served) VALUES (0)",
        "UPDATE %1.Systems_Info SET SyI_Online = 0",
        "DELETE FROM %1.Events",
        "CREATE TABLE %1.intruder (a BIGINT)",
        "CREATE TABLE public.intruder (a BIGINT)",
    };
    for (const auto& site : sites) {
        store::Database db = store::Database::connect(serverConninfo(*site));
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Records WHERE 1 = 0"), 0); // its own: fine
        EXPECT_EQ(db.scalar("SELECT has_schema_privilege('public', 'USAGE')::int"), 0);
        for (const auto& other : sites) {
            if (other == site)
                continue;
            for (const char* statement : kOutside) {
                const QByteArray sql = QString::fromLatin1(statement).arg(other->name).toLatin1();
                std::string error;
                EXPECT_TRUE(refused(db, sql, &error))
                    << site->name.toStdString() << ": " << sql.constData() << ": " << error;
            }
        }
    }
}

TEST_F(MultiSite, TheTerminalsReadEverySiteAndQueueIntoEachOnly)
{
    // What the terminals' role may not do in any site's schema.
    const char* const kRefused[] = {
        "UPDATE Terminal_Requests SET TrmReq_Requestcompleted = 1",
        "DELETE FROM Terminal_Requests",
        "UPDATE Terminal_Ping_Requests SET TrmPingReq_Served = 1",
        "TRUNCATE Terminal_Ping_Requests",
        "INSERT INTO Records (Rec_SyI_Serialnumber) VALUES ('X')",
        "INSERT INTO Change_History (Chg_SyI_Serialnumber) VALUES ('X')",
        "UPDATE Systems_Info SET SyI_Systemname = 'X'",
        "DELETE FROM Events",
        "SELECT nextval('terminal_requests_trmreq_id_seq')",
        "CREATE TABLE intruder (a BIGINT)",
    };
    for (const auto& site : sites) {
        SCOPED_TRACE(site->name.toStdString());
        store::Database db = terminalConnection(*site);
        // Every table of the site, and the privileges beyond reading exactly the queues'.
        EXPECT_GE(db.scalar("SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema()"),
                  16);
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema() "
                            "AND NOT has_table_privilege(format('%I.%I', schemaname, tablename), "
                            "'SELECT')"),
                  0);
        EXPECT_EQ(db.scalarText("SELECT string_agg(table_name || ' ' || privilege_type, ', ' "
                                "ORDER BY table_name, privilege_type) "
                                "FROM information_schema.table_privileges "
                                "WHERE grantee = current_user AND table_schema = current_schema() "
                                "AND privilege_type <> 'SELECT'"),
                  QStringLiteral("terminal_ping_requests DELETE, terminal_ping_requests INSERT, "
                                 "terminal_requests INSERT"));

        // A ping and a request as veltrano-web queues them, served by this site's server.
        const std::int64_t ping = store::queueTerminalPing(db);
        EXPECT_TRUE(waitFor([&] { return store::terminalPingServed(db, ping).value_or(false); }))
            << site->serverOutput().toStdString();
        store::removeTerminalPing(db, ping);
        EXPECT_EQ(store::terminalPingServed(db, ping), std::nullopt);
        const std::int64_t request = store::queueTerminalRequest(
            db, site->unit.cfg.serial, 3, QStringLiteral("Θάλαμος %1").arg(site->unit.com));
        EXPECT_TRUE(waitFor([&] {
            const auto state = store::terminalRequestState(db, request);
            return state && state->completed;
        })) << site->serverOutput().toStdString();
        EXPECT_EQ(store::terminalRequestState(db, request)->reply, 1);

        for (const char* statement : kRefused) {
            std::string error;
            EXPECT_TRUE(refused(db, statement, &error)) << statement << ": " << error;
        }
    }
}

TEST_F(MultiSite, ASecondServerOnAnOccupiedSchemaEndsWhileTheOthersRunOn)
{
    Site& occupied = *sites.front();
    QTemporaryDir otherFolder;
    QProcess second;
    second.setProcessEnvironment(occupied.server.processEnvironment());
    second.start(testsupport::kServerProgram, serverArguments(occupied, otherFolder.path()));
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError(), QByteArray());

    // Every first server still serves its own site.
    for (const auto& site : sites) {
        SCOPED_TRACE(site->name.toStdString());
        EXPECT_EQ(site->server.state(), QProcess::Running) << site->serverOutput().toStdString();
        store::Database db = terminalConnection(*site);
        const std::int64_t ping = store::queueTerminalPing(db);
        EXPECT_TRUE(waitFor([&] { return store::terminalPingServed(db, ping).value_or(false); }))
            << site->serverOutput().toStdString();
    }
}

} // namespace
