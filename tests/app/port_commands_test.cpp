// The persistent port map from the command line: listing devices with their ports,
// setting and removing mappings, and the usage errors.

#include "app/options.h"
#include "app/port_commands.h"
#include "app/preferences.h"
#include "support/qt_app.h"
#include "support/server_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

// Path of the built program, taken from the build's binary folder, for the test that runs it as a
// separate process.
const QString kServer = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-server");

// The PORT column (the sixth) of the row of `device` in a listing whose cells hold no
// blanks.
std::string portsOf(const QStringList& listing, const QString& device)
{
    // Splitting on runs of blanks and skipping empty parts makes the columns line up by index, so
    // cells.mid(5) is the PORT column and anything after it; a device reached by several ports
    // comes back as one string such as "COM2 COM7".
    for (const QString& line : listing) {
        const QStringList cells = line.split(u' ', Qt::SkipEmptyParts);
        if (!cells.isEmpty() && cells.first() == device)
            return cells.mid(5).join(u' ').toStdString();
    }
    // A device with no row yields a marker that no expected value equals, so the check fails and
    // shows a readable value.
    return "(no row)";
}

TEST(PortListing, EachDeviceShowsThePortsThatLeadToIt)
{
    // A regular file stands in for the adapter and a symbolic link with a stable name points at
    // it, so a mapping given by the stable path can be traced to the adapter.
    QTemporaryDir dev;
    const QString adapter = dev.filePath(QStringLiteral("ttyUSB0"));
    const QString stable = dev.filePath(QStringLiteral("usb-FTDI_FT232R_A10-if00-port0"));
    QFile(adapter).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(adapter, stable));
    const std::vector<app::SerialDevice> devices{
        {QStringLiteral("/dev/ttyS0"), {}, {}, {}, {}},
        {QStringLiteral("/dev/ttyS1"), {}, {}, {}, {}},
        {adapter, stable, QStringLiteral("FT232R"), QStringLiteral("FTDI"), QStringLiteral("A10")}};

    struct Case {
        const char* what;
        std::map<int, QString> persistent;
        std::string ttyS0, ttyS1, usb;
    };
    // Traced from the rows: with no mappings ttyS0 and ttyS1 get COM1 and COM2 by position;
    // mapping COM2 to the adapter takes COM2 away from ttyS1, which then shows "-"; mapping COM3
    // to ttyS0 adds a port beside its own COM1.
    const Case cases[] = {
        {"nothing mapped: the platform's own names", {}, "COM1", "COM2", "-"},
        {"mapped by its stable path", {{5, stable}}, "COM1", "COM2", "COM5"},
        {"mapped twice, one port moved away",
         {{2, adapter}, {7, stable}},
         "COM1",
         "-",
         "COM2 COM7"},
        {"a port moved onto another's device",
         {{3, QStringLiteral("/dev/ttyS0")}},
         "COM1 COM3",
         "COM2",
         "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList listing = app::portListing(devices, c.persistent);
        EXPECT_EQ(portsOf(listing, QStringLiteral("/dev/ttyS0")), c.ttyS0);
        EXPECT_EQ(portsOf(listing, QStringLiteral("/dev/ttyS1")), c.ttyS1);
        EXPECT_EQ(portsOf(listing, adapter), c.usb);
    }

    // COM9 points at a path that does not exist, so its mapping line is marked not present; the
    // adapter's row carries its manufacturer.
    const QStringList listing = app::portListing(devices, {{4, stable}, {9, "/dev/veltrano-gone"}});
    EXPECT_TRUE(listing.filter(adapter).first().contains(QStringLiteral("FTDI")));
    EXPECT_TRUE(listing.contains(QStringLiteral("COM4=") + stable));
    EXPECT_TRUE(listing.contains(QStringLiteral("COM9=/dev/veltrano-gone  (not present)")));
}

// Each test gets a fresh preferences member, built before the test body and destroyed after it.
class PortCommands : public ::testing::Test, private testsupport::WithApplication {
  protected:
    testsupport::PrivatePreferences preferences;
};

TEST_F(PortCommands, SetAndUnsetChangeThePersistentMap)
{
    // Two settings in one call both take effect, and the port name is accepted in lower case.
    EXPECT_EQ(app::runPortCommands({"--set-port", "COM3=/dev/serial/by-id/usb-X", "--set-port",
                                    "com12=/dev/ttyUSB1"}),
              app::kExitDone);
    EXPECT_EQ(app::readPersistentPorts(),
              (std::map<int, QString>{{3, "/dev/serial/by-id/usb-X"}, {12, "/dev/ttyUSB1"}}));

    // A later mapping of the same port replaces the earlier one; unset removes it.
    EXPECT_EQ(app::runPortCommands({"--set-port", "COM3=/dev/ttyS7", "--unset-port", "COM12"}),
              app::kExitDone);
    EXPECT_EQ(app::readPersistentPorts(), (std::map<int, QString>{{3, "/dev/ttyS7"}}));

    // The server's port map reads what was set.
    link::PortMap map;
    // COM12, no longer mapped, falls back to the platform name /dev/ttyS11, one below its number,
    // just as COM1 lists as /dev/ttyS0 in the listing test.
    app::loadPersistentPorts(map);
    EXPECT_EQ(map.devicePath(3), "/dev/ttyS7");
    EXPECT_EQ(map.devicePath(12), "/dev/ttyS11");
}

TEST_F(PortCommands, BadUsageChangesNothing)
{
    // One mapping made first lets the end of the test show that no rejected command touched it.
    ASSERT_EQ(app::runPortCommands({"--set-port", "COM1=/dev/ttyUSB0"}), app::kExitDone);
    // Each entry breaks one rule: a missing or malformed COMn=PATH, a port number out of range
    // (COM21, COM0), a missing operand, or a port command mixed with another command or option.
    const QStringList bad[] = {
        {"--set-port"},
        {"--set-port", "COM21=/dev/ttyUSB0"},
        {"--set-port", "COM2="},
        {"--set-port", "/dev/ttyUSB0"},
        {"--unset-port", "COM0"},
        {"--unset-port"},
        {"--list-ports", "--unset-port", "COM1"},
        {"--list-ports", "--connect"},
        {"--set-port", "COM2=/dev/ttyUSB1", "--data-dir", "/tmp"},
    };
    for (const QStringList& args : bad) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        EXPECT_EQ(app::runPortCommands(args), app::kExitUsage);
    }
    EXPECT_EQ(app::readPersistentPorts(), (std::map<int, QString>{{1, "/dev/ttyUSB0"}}));
    // Without a port command, or with a request for help, the server runs as before.
    EXPECT_EQ(app::runPortCommands({"--headless", "--connect"}), std::nullopt);
    // std::nullopt, unlike an exit status, means the arguments are not handled here; --help takes
    // precedence over --list-ports.
    EXPECT_EQ(app::runPortCommands({"--list-ports", "--help"}), std::nullopt);
}

TEST(PortCommandsProcess, SetThenListThroughTheProgram)
{
    testsupport::ensureApplication();
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and XDG_CONFIG_HOME point into a temporary folder so the mappings the program stores
    // land there, not in the user's own preferences.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    // Each call starts the program afresh, waits up to 30 seconds, and returns its exit code with
    // its standard output.
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(kServer, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        return std::pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
    };
    // No device is created at this path before it is set.
    const QString stable = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A10-if00-port0");
    EXPECT_EQ(run({"--set-port", "COM4=" + stable}).first, app::kExitDone);
    const auto [status, out] = run({"--list-ports"});
    EXPECT_EQ(status, app::kExitDone);
    EXPECT_TRUE(out.startsWith(QStringLiteral("DEVICE"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("COM4=") + stable)) << out.toStdString();
    EXPECT_EQ(run({"--unset-port", "COM4"}).first, app::kExitDone);
    // After the only mapping is removed, the listing says there are none.
    EXPECT_TRUE(
        run({"--list-ports"}).second.contains(QStringLiteral("No persistent port mappings")));
}

} // namespace
