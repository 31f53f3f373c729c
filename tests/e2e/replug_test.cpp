// A unit behind a stable link, as udev keeps one for a USB-serial adapter, pulled out in
// the middle of an exchange and plugged back in on a new device node, while the headless
// server polls it and another unit.

#include "face/face.h"
#include "store/database.h"
#include "store/systems.h"
#include "support/qt_app.h"
#include "support/server_fixture.h"
#include "support/sim_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

const QString kServer = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-server");
const QString kSim = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-sim");
const QString kSteady = QStringLiteral("A1000001");
const QString kPulled = QStringLiteral("B2000002");
// Cycles start 10 s apart: a change shows within two of them.
constexpr int kWaitMs = 25000;

class Replug : public ::testing::Test, private testsupport::WithApplication {
  protected:
    void SetUp() override
    {
        folder.addUnit(testsupport::unit(kSteady, QStringLiteral("VELTRANO-1C")), 1);
        folder.addUnit(testsupport::unit(kPulled, QStringLiteral("VELTRANO-2D")), 2, {8, 2});
        {
            store::Database db = folder.open();
            store::setAllUsedOffline(db);
        }
        QString error;
        ASSERT_TRUE(
            simulator.start(kSim,
                            {QStringLiteral("com=1,serial=%1").arg(kSteady),
                             QStringLiteral("com=2,serial=%1,model=VELTRANO-2D").arg(kPulled)},
                            &error, {QStringLiteral("--link-dir"), links.path()}))
            << error.toStdString();
        ASSERT_EQ(simulator.path(2), link(2));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        server.setProcessEnvironment(env);
        server.start(kServer, QStringList{"--headless", "--data-dir", folder.path(), "--connect",
                                          "--port", "COM1=" + link(1), "--port", "COM2=" + link(2)}
                                  + folder.databaseArguments());
        ASSERT_TRUE(server.waitForStarted(5000)) << server.errorString().toStdString();
    }

    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    QString link(int comPort) const
    {
        return QDir(links.path()).filePath(QStringLiteral("COM%1").arg(comPort));
    }

    // One line to the simulator's control FIFO.
    void control(const QByteArray& line)
    {
        const QByteArray fifo =
            QDir(links.path()).filePath(QStringLiteral("control")).toLocal8Bit();
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << "no control FIFO";
        const QByteArray text = line + '\n';
        EXPECT_EQ(::write(fd, text.constData(), static_cast<std::size_t>(text.size())),
                  text.size());
        ::close(fd);
    }

    // SyI_Online of both units through a terminal's connection; every value of the
    // steady unit is kept.
    std::optional<int> online(const QString& serial)
    {
        if (!terminal) {
            if (!folder.onServer() && !QFileInfo::exists(folder.backupPath()))
                return std::nullopt; // the start-up has not yet taken its backup
            terminal = folder.connect();
        }
        std::optional<int> wanted;
        store::Statement s =
            terminal->prepare("SELECT SyI_Serialnumber, SyI_Online FROM Systems_Info");
        while (s.step()) {
            const int value = static_cast<int>(s.integer(1));
            if (s.text(0) == kSteady)
                steadySeen.push_back(value);
            if (s.text(0) == serial)
                wanted = value;
        }
        return wanted;
    }

    // Looks every 100 ms until `serial` has SyI_Online `value`.
    bool waitOnline(const QString& serial, int value)
    {
        const QDeadlineTimer deadline(kWaitMs);
        while (online(serial) != value) {
            if (deadline.hasExpired() || server.state() == QProcess::NotRunning)
                return false;
            server.waitForFinished(100);
        }
        return true;
    }

    QString output()
    {
        errors += QString::fromUtf8(server.readAllStandardError());
        return errors;
    }

    testsupport::DataFolder folder;
    QTemporaryDir links;
    QTemporaryDir home;
    testsupport::SimProcess simulator;
    QProcess server;
    std::optional<store::Database> terminal;
    std::vector<int> steadySeen;
    QString errors;
};

TEST_F(Replug, PulledUnitIsPolledAgainWhenBackAndThePullCostsNothingElse)
{
    ASSERT_TRUE(waitOnline(kSteady, 1) && waitOnline(kPulled, 1)) << output().toStdString();
    steadySeen.clear();

    control("pull COM2");
    ASSERT_TRUE(waitOnline(kPulled, 0)) << "the pulled unit stayed on line\n"
                                        << output().toStdString();
    // The device node went with the unit.
    EXPECT_FALSE(QFileInfo(link(2)).isSymLink());

    control("plug COM2");
    ASSERT_TRUE(waitOnline(kPulled, 1)) << "the unit was not polled again\n"
                                        << output().toStdString();
    EXPECT_TRUE(QFileInfo(link(2)).isSymLink());

    ::kill(static_cast<pid_t>(server.processId()), SIGINT);
    ASSERT_TRUE(server.waitForFinished(30000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0) << output().toStdString();

    // The other unit was on line in every look, and nothing was reported about it.
    ASSERT_FALSE(steadySeen.empty());
    for (const int value : steadySeen)
        EXPECT_EQ(value, 1);
    // Problems print as "TITLE: TEXT".
    QStringList problems = output().split(u'\n', Qt::SkipEmptyParts);
    problems = problems.filter(QRegularExpression(QStringLiteral("^") + face::kAppTitle + ": "));
    EXPECT_FALSE(problems.filter(kPulled).isEmpty()) << output().toStdString();
    EXPECT_TRUE(problems.filter(kSteady).isEmpty()) << output().toStdString();
    EXPECT_TRUE(problems.filter(QStringLiteral("COM1")).isEmpty()) << output().toStdString();
}

} // namespace
