#pragma once
// The headless server as it is deployed, for end-to-end tests: simulated units on
// real pseudo-terminals (veltrano-sim), a real encrypted database in a data folder
// where the units are registered, the server process started on it, and a terminal's
// connection to that database.

#include "store/database.h"
#include "store/systems.h"
#include "support/private_home.h"
#include "support/qt_app.h"
#include "support/server_fixture.h"
#include "support/sim_process.h"
#include "support/simulated_memory.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace testsupport {

inline const QString kServerProgram = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-server");
inline const QString kSimProgram = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-sim");

struct SimulatedUnit {
    int com;
    sim::UnitConfig cfg;
    InputRows rows;
    QString reportedSerial; // empty: the identity reply carries cfg.serial
};

inline sim::UnitConfig simulatedConfig(const char* serial, const char* model, int baud)
{
    sim::UnitConfig cfg = unit(QString::fromLatin1(serial), QString::fromLatin1(model));
    cfg.baud = baud;
    return cfg;
}

// A day of records at two-minute intervals on two inputs and an event every eight
// minutes: some eight cycles of download, one half page per file and cycle.
inline SimulatedUnit busyUnit(int com = 1, const char* serial = "A1000001")
{
    sim::UnitConfig cfg = simulatedConfig(serial, "VELTRANO-1C", 115200);
    cfg.loggingMinutes = 2;
    cfg.eventMinutes = 8;
    cfg.historyDays = 1;
    return {com, cfg, {20, 4}, {}};
}

// The --unit argument of veltrano-sim for the unit.
inline QString simArgument(const SimulatedUnit& u)
{
    QString arg = QStringLiteral("com=%1,serial=%2,model=%3,softver=%4,baud=%5,inputs=%6,"
                                 "interval=%7,events=%8,history=%9")
                      .arg(u.com)
                      .arg(u.cfg.serial, u.cfg.model, u.cfg.softver)
                      .arg(u.cfg.baud)
                      .arg(inputsInUse(u.cfg))
                      .arg(u.cfg.loggingMinutes)
                      .arg(u.cfg.eventMinutes)
                      .arg(u.cfg.historyDays);
    if (!u.reportedSerial.isEmpty())
        arg += QStringLiteral(",reported=") + u.reportedSerial;
    return arg;
}

class HeadlessServerTest : public ::testing::Test, private WithApplication {
  protected:
    static constexpr int kPollMs = 100;
    static constexpr int kWaitMs = 60000; // what never happens on a loaded machine either

    // `cluster`: on PostgreSQL, the cluster of the database (empty: the shared one).
    explicit HeadlessServerTest(std::vector<SimulatedUnit> plant, const QString& cluster = {})
        : units(std::move(plant)), folder(cluster)
    {
    }

    void SetUp() override
    {
        QStringList simUnits;
        for (const SimulatedUnit& u : units) {
            folder.addUnit(u.cfg, u.com, u.rows);
            simUnits << simArgument(u);
        }
        {
            // A fresh registration: nobody has been on line yet.
            store::Database db = folder.open();
            store::setAllUsedOffline(db);
        }
        simStartedFromMs = QDateTime::currentMSecsSinceEpoch();
        QString error;
        ASSERT_TRUE(simulator.start(kSimProgram, simUnits, &error)) << error.toStdString();
        simStartedToMs = QDateTime::currentMSecsSinceEpoch();

        usePrivateHome(server, home.path());
    }

    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    void startServer(const QStringList& extra)
    {
        QStringList args = {"--headless", "--data-dir", folder.path(), "--connect"};
        args << folder.databaseArguments();
        for (const SimulatedUnit& u : units)
            args << "--port" << QStringLiteral("COM%1=%2").arg(u.com).arg(simulator.path(u.com));
        const QString backup = folder.backupPath();
        QFile::remove(backup);
        const qsizetype earlier = serverOutput().size(); // of the runs before this one
        server.start(kServerProgram, args + extra);
        ASSERT_TRUE(server.waitForStarted(5000)) << server.errorString().toStdString();
        // The terminal connects once the start-up is over, as it would to a running
        // server: before, the start-up still empties the queues, and a terminal's first
        // rows would go with them. On the file it has taken its backup by then (a
        // database server keeps its own backups).
        ASSERT_TRUE(waitFor([&] {
            return serverOutput().indexOf(QLatin1String("started: "), earlier) >= 0;
        })) << "the server did not say it started\n"
            << serverOutput().toStdString();
        if (!folder.onServer()) {
            ASSERT_TRUE(QFile::exists(backup)) << "no backup taken by the start-up\n"
                                               << serverOutput().toStdString();
        }
        terminal = folder.connect();
    }

    // Polls every `pollMs` until `done` holds, the server has ended or kWaitMs passed.
    template <typename Done> bool waitFor(Done done, int pollMs = kPollMs)
    {
        const QDeadlineTimer deadline(kWaitMs);
        while (!done()) {
            if (deadline.hasExpired() || server.state() == QProcess::NotRunning)
                return false;
            server.waitForFinished(pollMs); // a pause that ends early if the server does
        }
        return true;
    }

    // Waits for the end, calling `meanwhile` between pauses; the exit status, or -1
    // for a crash or a server that did not end.
    int finish(const std::function<void()>& meanwhile = {})
    {
        const QDeadlineTimer deadline(30000);
        while (server.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            if (meanwhile)
                meanwhile();
            server.waitForFinished(kPollMs);
        }
        if (server.state() != QProcess::NotRunning || server.exitStatus() != QProcess::NormalExit)
            return -1;
        return server.exitCode();
    }

    QString serverOutput()
    {
        output += QString::fromUtf8(server.readAllStandardError());
        return output;
    }

    bool copiedEverything(const SimulatedUnit& u)
    {
        return testsupport::copiedEverything(*terminal, u.cfg.serial, inputsInUse(u.cfg));
    }

    // Every event and record the unit's memory holds, each once, with the right
    // times and running numbers; the copy is complete (see copiedEverything).
    void expectMemoryCopied(const SimulatedUnit& u)
    {
        const QString& serial = u.cfg.serial;
        const QDateTime start =
            historyStart(recordRows(*terminal, serial, 1), u.cfg, simStartedFromMs, simStartedToMs);
        const int minimum = u.cfg.historyDays * 24 * 60 / u.cfg.loggingMinutes;
        for (int input = 1; input <= inputsInUse(u.cfg); ++input) {
            const MemoryComparison c =
                compareRecords(recordRows(*terminal, serial, input), u.cfg, start);
            EXPECT_TRUE(c.exact())
                << serial.toStdString() << " input " << input << ": " << c.summary().toStdString();
            EXPECT_GE(c.rows, minimum) << serial.toStdString() << " input " << input;
        }
        const MemoryComparison c = compareEvents(eventRows(*terminal, serial), u.cfg, start);
        EXPECT_TRUE(c.exact()) << serial.toStdString() << " events: " << c.summary().toStdString();
        EXPECT_GE(c.rows, u.cfg.historyDays * 24 * 60 / u.cfg.eventMinutes) << serial.toStdString();
    }

    const std::vector<SimulatedUnit> units;
    QTemporaryDir home;
    DataFolder folder;
    SimProcess simulator;
    std::int64_t simStartedFromMs = 0;
    std::int64_t simStartedToMs = 0;
    QProcess server;
    std::optional<store::Database> terminal;
    QString output;
};

} // namespace testsupport
