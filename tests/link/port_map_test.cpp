/*
 * Tests how COM port mappings are parsed, looked up and opened. parsePortMapping turns "COMn=path"
 * text into a port number and a path, or into an error that quotes the text. PortMap answers each
 * port from one of three sources in a fixed order: a path given with setPath, then a path loaded
 * from settings, then a name the platform derives. QtLineFactory opens the mapped device and
 * reports a failure with the port name and path. It also refuses a port that is already open until
 * that line is released.
 */
#include "link/port_map.h"
#include "link/pty.h"
#include "link/qt_serial_line.h"
#include "support/qt_app.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

TEST(PortMap, ParsesMappings)
{
    struct Case {
        const char* text;
        int comPort; // 0: refused
        const char* path;
    };
    // Port numbers 1 to 20 are accepted, and the prefix may be in any case. The text is split at
    // the first '=' only, so "/tmp/a=b" stays whole. Zero, 21, leading zeros, a sign, missing
    // digits, another prefix, a missing or empty path and empty text are all refused.
    const Case cases[] = {
        {"COM1=/dev/pts/3", 1, "/dev/pts/3"},
        {"COM20=/dev/ttyUSB0", 20, "/dev/ttyUSB0"},
        {"com7=/dev/ttyS9", 7, "/dev/ttyS9"},
        {"COM2=/tmp/a=b", 2, "/tmp/a=b"},
        {"COM0=/dev/pts/3", 0, ""},
        {"COM21=/dev/pts/3", 0, ""},
        {"COM003=/dev/pts/3", 0, ""},
        {"COM+3=/dev/pts/3", 0, ""},
        {"COM=/dev/pts/3", 0, ""},
        {"COMx=/dev/pts/3", 0, ""},
        {"LPT1=/dev/lp0", 0, ""},
        {"COM3", 0, ""},
        {"COM3=", 0, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        QString error;
        const auto mapping = link::parsePortMapping(QString::fromLatin1(c.text), &error);
        if (c.comPort == 0) {
            EXPECT_FALSE(mapping) << c.text;
            // For the empty text this check always holds, because every string contains the empty
            // string.
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.text))) << error.toStdString();
        } else {
            // ASSERT ends the test here, because mapping is dereferenced on the next lines.
            ASSERT_TRUE(mapping) << c.text << ": " << error.toStdString();
            EXPECT_EQ(mapping->comPort, c.comPort) << c.text;
            EXPECT_EQ(mapping->path, QString::fromLatin1(c.path)) << c.text;
        }
    }
}

TEST(PortMap, ExplicitBeforePersistentBeforePlatformName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    settings.setValue("Ports/COM2", "/dev/persistent2");
    settings.setValue("Ports/COM3", "/dev/persistent3");
    // An empty stored value does not count as a mapping, so COM4 falls back to the platform name.
    settings.setValue("Ports/COM4", "");

    link::PortMap map;
    // setPath comes before loadPersistent, yet COM3 keeps the explicit path, so loading does not
    // overwrite it.
    map.setPath(3, "/dev/explicit3");
    map.loadPersistent(settings);

    // The platform name is /dev/ttyS followed by the port number minus one, for example COM20
    // gives /dev/ttyS19. Ports outside 1 to 20 give an empty string.
    EXPECT_EQ(map.devicePath(1), "/dev/ttyS0");
    EXPECT_EQ(map.devicePath(2), "/dev/persistent2");
    EXPECT_EQ(map.devicePath(3), "/dev/explicit3");
    EXPECT_EQ(map.devicePath(4), "/dev/ttyS3");
    EXPECT_EQ(map.devicePath(20), "/dev/ttyS19");
    EXPECT_EQ(map.devicePath(0), QString());
    EXPECT_EQ(map.devicePath(21), QString());
}

TEST(QtLineFactory, MissingDeviceGivesNoLineAndSaysWhy)
{
    testsupport::ensureApplication();
    link::PortMap map;
    map.setPath(5, "/dev/veltrano-no-such-device");
    link::QtLineFactory factory(map);
    QString error;
    // A failed open returns a null pointer and fills error, which must name both the port and the
    // path.
    EXPECT_EQ(factory.open(5, 115200, &error), nullptr);
    EXPECT_TRUE(error.contains("COM5")) << error.toStdString();
    EXPECT_TRUE(error.contains("/dev/veltrano-no-such-device")) << error.toStdString();

    error.clear();
    // Port 21 is outside the mapped range, so open fails and still explains why.
    EXPECT_EQ(factory.open(21, 115200, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

TEST(QtLineFactory, OpensAPseudoTerminalAndRefusesItWhileBusy)
{
    testsupport::ensureApplication();
    linktest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    link::PortMap map;
    map.setPath(1, pty.slavePath());
    link::QtLineFactory factory(map);

    QString error;
    // Opening at 76800 and then changing to 38400 and switching software flow control on and off
    // must all succeed on a pseudo-terminal.
    auto first = factory.open(1, 76800, &error);
    ASSERT_NE(first, nullptr) << error.toStdString();
    EXPECT_TRUE(first->setBaudRate(38400));
    EXPECT_TRUE(first->setXonXoff(true));
    EXPECT_TRUE(first->setXonXoff(false));

    // The first line still holds COM1, so a second open of the same port fails and names the port.
    EXPECT_EQ(factory.open(1, 115200, &error), nullptr);
    EXPECT_TRUE(error.contains("COM1")) << error.toStdString();

    // Destroying the first line releases the port, so the same open now succeeds.
    first.reset();
    EXPECT_NE(factory.open(1, 115200, &error), nullptr) << error.toStdString();
}

} // namespace
