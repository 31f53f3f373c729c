// A terminal in a process of its own (the sqlcipher tool, with a busy timeout as
// terminals keep one) reads Records and queues requests and pings in a loop while
// the server downloads: neither side ever meets a locked database, and every
// request and ping is served.

#include "store/database.h"
#include "support/headless_server.h"

#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using testsupport::busyUnit;
using testsupport::SimulatedUnit;

constexpr int kLoopPauseMs = 20;

// A terminal's SQL tool (sqlcipher on the file, psql on PostgreSQL) fed one batch at a
// time; each batch ends with a marker line that says it has run.
class SqlTerminal {
  public:
    explicit SqlTerminal(const testsupport::DataFolder& folder)
    {
        const QStringList database = folder.databaseArguments();
        if (database.isEmpty()) {
            process_.start(QStringLiteral("sqlcipher"),
                           {QStringLiteral("-batch"), folder.databasePath()});
            run(QStringLiteral("PRAGMA key='%1';\n.timeout 5000\n.bail off\n")
                    .arg(QLatin1String(store::kDatabasePassword)));
        } else {
            process_.start(QStringLiteral("psql"),
                           {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                            QStringLiteral("-t"), database.last()});
        }
    }
    ~SqlTerminal()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    SqlTerminal(const SqlTerminal&) = delete;
    SqlTerminal& operator=(const SqlTerminal&) = delete;

    [[nodiscard]] bool started() { return process_.waitForStarted(5000); }

    // Runs the statements; false when the tool did not get through them.
    bool run(const QString& sql)
    {
        const QByteArray marker = "batch " + QByteArray::number(++batches_);
        process_.write(sql.toUtf8() + "\nSELECT '" + marker + "';\n");
        while (!stdout_.contains(marker)) {
            if (!process_.waitForReadyRead(10000))
                return false;
            stdout_ += process_.readAllStandardOutput();
        }
        errors_ += process_.readAllStandardError();
        stdout_.clear();
        return true;
    }

    [[nodiscard]] QString errors()
    {
        errors_ += process_.readAllStandardError();
        return QString::fromUtf8(errors_);
    }

  private:
    QProcess process_;
    QByteArray stdout_;
    QByteArray errors_;
    int batches_ = 0;
};

class ConcurrentTerminal : public testsupport::HeadlessServerTest {
  protected:
    ConcurrentTerminal() : HeadlessServerTest({busyUnit()}) {}
};

TEST_F(ConcurrentTerminal, ReadsAndQueuesWhileTheServerDownloadsWithoutALockedDatabase)
{
    const SimulatedUnit& u = units.front();
    ASSERT_NO_FATAL_FAILURE(startServer({}));
    SqlTerminal other(folder);
    ASSERT_TRUE(other.started());

    int loops = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            ++loops;
            // A rename (served in the database) and a code request (served by the unit).
            const QString sql =
                QStringLiteral(
                    "SELECT COUNT(*), MAX(Rec_SensRecSN) FROM Records WHERE Rec_SeI_Sensornumber = "
                    "1;\n"
                    "INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype, "
                    "TrmReq_Attributes, TrmReq_Requestcompleted) VALUES ('%1', %2, '%3', 0);\n"
                    "INSERT INTO Terminal_Ping_Requests (TrmPingReq_Served) VALUES (0);")
                    .arg(u.cfg.serial)
                    .arg(loops % 2 == 0 ? 3 : 1)
                    .arg(loops % 2 == 0 ? QStringLiteral("Θάλαμος %1").arg(loops)
                                        : QStringLiteral("1234;5"));
            EXPECT_TRUE(other.run(sql)) << "the terminal's batch " << loops << " did not run";
            return copiedEverything(u);
        },
        kLoopPauseMs))
        << "the unit's memory was not copied\n"
        << serverOutput().toStdString();
    EXPECT_GT(loops, 20);

    // Everything queued is served within a few cycles.
    ASSERT_TRUE(waitFor([&] {
        return terminal->scalar("SELECT COUNT(*) FROM Terminal_Requests WHERE "
                                "TrmReq_Requestcompleted = 0")
                   == 0
               && terminal->scalar("SELECT COUNT(*) FROM Terminal_Ping_Requests WHERE "
                                   "TrmPingReq_Served = 0")
                      == 0;
    })) << serverOutput().toStdString();
    EXPECT_EQ(terminal->scalar("SELECT COUNT(*) FROM Terminal_Requests"), loops);
    EXPECT_EQ(
        terminal->scalar("SELECT COUNT(*) FROM Terminal_Requests WHERE TrmReq_Requestreply = 1"),
        loops);
    EXPECT_EQ(terminal->scalar("SELECT COUNT(*) FROM Terminal_Ping_Requests"), loops);

    ::kill(static_cast<pid_t>(server.processId()), SIGINT);
    EXPECT_EQ(finish(), 0) << serverOutput().toStdString();
    expectMemoryCopied(u);

    EXPECT_FALSE(other.errors().contains(QLatin1String("locked"), Qt::CaseInsensitive))
        << other.errors().toStdString();
    EXPECT_TRUE(other.errors().isEmpty()) << other.errors().toStdString();
    EXPECT_FALSE(serverOutput().contains(QLatin1String("locked"), Qt::CaseInsensitive))
        << serverOutput().toStdString();
}

} // namespace
