/*
 * Tests QtSerialLine against a pseudo-terminal whose master stands in for the unit. Written bytes
 * must reach the wire unchanged. Waits and delays must keep the Qt event loop running, so timers
 * fire while they block. Pieces that arrive over time must be gathered whole and in order.
 * discardInput must drop bytes the port has buffered as well as bytes still in the kernel queue,
 * and a vanished device must end waits early. The fixture opens the slave at 115200 in SetUp,
 * after making sure the application object exists.
 */
#include "link/pty.h"
#include "link/qt_serial_line.h"
#include "link/send_command.h"
#include "support/qt_app.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>

namespace {
namespace link = veltrano::link;
}

namespace {

// The descriptor through which this process has the terminal at `path` open; -1 if none.
int openDescriptorOf(const QString& path)
{
    // The canonical path resolves links, so it compares directly with the link targets under
    // /proc/self/fd.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::Files | QDir::System)) {
        // Entries under /proc/self/fd are descriptor numbers, so toInt gives the descriptor.
        if (QFileInfo(fds.filePath(name)).symLinkTarget() == target)
            return name.toInt();
    }
    return -1;
}

// Waits until at least `count` bytes sit in the kernel's input queue of the descriptor,
// without taking them; false when `timeoutMs` passed first.
bool kernelHolds(int fd, int count, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        int queued = 0;
        // FIONREAD reports how many bytes the kernel holds unread without consuming them.
        if (::ioctl(fd, FIONREAD, &queued) == 0 && queued >= count)
            return true;
        // Remaining time is the limit minus the elapsed time. Once it reaches zero the wait gives
        // up.
        const auto left = static_cast<int>(timeoutMs - elapsed.elapsed());
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        // Wakes on the first byte; a queue still short after that is polled again shortly.
        if (::poll(&p, 1, queued > 0 ? 1 : left) < 0)
            return false;
    }
}

class QtSerialLineTest : public testing::Test {
  protected:
    void SetUp() override
    {
        testsupport::ensureApplication();
        ASSERT_TRUE(pty.ok());
        QString error;
        ASSERT_TRUE(line.open(pty.slavePath(), 115200, &error)) << error.toStdString();
    }

    void unitSends(std::vector<std::uint8_t> bytes)
    {
        // Bytes written to the master are what the slave's reader receives.
        ASSERT_EQ(::write(pty.master(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    std::vector<std::uint8_t> unitReceives(std::size_t count)
    {
        std::vector<std::uint8_t> bytes(count);
        std::size_t got = 0;
        while (got < count) {
            // A read error or end of file stops the loop, and only the bytes got so far are
            // returned.
            const ssize_t n = ::read(pty.master(), bytes.data() + got, count - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

    linktest::PtyPair pty;
    link::QtSerialLine line;
};

TEST_F(QtSerialLineTest, WrittenBytesReachTheWire)
{
    line.write(std::vector<std::uint8_t>{0x07, 0x00, 0xFF});
    line.writeByte(0x11); // XON passes as data while XON/XOFF is off
    EXPECT_EQ(unitReceives(4), (std::vector<std::uint8_t>{0x07, 0x00, 0xFF, 0x11}));
}

TEST_F(QtSerialLineTest, WaitRunsPendingEventsAndWakesWhenTheBytesArrive)
{
    bool timerRan = false;
    QTimer::singleShot(20, [&] {
        timerRan = true;
        unitSends({0xFF, 0x00, 0x13});
    });
    // The wait must succeed only because the timer ran during it and sent the bytes.
    ASSERT_TRUE(line.waitForBytes(3, 9000));
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(line.bytesWaiting(), 3);
    EXPECT_EQ(line.readByte(), 0xFF);
    EXPECT_EQ(line.readByte(), 0x00);
    EXPECT_EQ(line.readByte(), 0x13);
    EXPECT_EQ(line.bytesWaiting(), 0);
}

TEST_F(QtSerialLineTest, ReplyInPiecesArrivesWholeAndInOrder)
{
    // Byte i is i*7+1, so byte 3 is 22 and byte 33 is 232. All 34 values differ and fit in a byte,
    // so any reordering or loss shows up.
    std::vector<std::uint8_t> reply(34);
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // Pieces sent while the wait runs events, the last one long after the others.
    QTimer::singleShot(5, [&] { unitSends({reply.begin(), reply.begin() + 1}); });
    QTimer::singleShot(15, [&] { unitSends({reply.begin() + 1, reply.begin() + 20}); });
    QTimer::singleShot(60, [&] { unitSends({reply.begin() + 20, reply.end()}); });
    ASSERT_TRUE(line.waitForBytes(34, 9000));
    std::vector<std::uint8_t> got;
    while (line.bytesWaiting() > 0)
        got.push_back(line.readByte());
    EXPECT_EQ(got, reply);
}

TEST_F(QtSerialLineTest, EventsRunAgainAndAgainWhileAWaitLasts)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    // Over a 200 ms wait with a 1 ms timer, at least two ticks show that events keep running
    // throughout the wait, not just once.
    EXPECT_FALSE(line.waitForBytes(1, 200));
    EXPECT_GE(ticks, 2);
}

TEST_F(QtSerialLineTest, WaitTimesOutWhenTooFewBytesCome)
{
    unitSends({0x01});
    // Only one byte came, so the wait fails after 100 ms, but that byte stays readable.
    EXPECT_FALSE(line.waitForBytes(2, 100));
    EXPECT_EQ(line.bytesWaiting(), 1);
}

TEST_F(QtSerialLineTest, DiscardInputDropsReadAndUnreadBytes)
{
    unitSends({1, 2});
    ASSERT_TRUE(line.waitForBytes(2, 9000));
    unitSends({3, 4}); // still in the terminal's queue, not yet taken by the port
    const int fd = openDescriptorOf(pty.slavePath());
    ASSERT_GE(fd, 0);
    // The bytes 3 and 4 must be in the kernel queue before the discard. Otherwise they could
    // arrive afterwards and wrongly fail the last check.
    ASSERT_TRUE(kernelHolds(fd, 2, 9000));
    line.discardInput();
    EXPECT_EQ(line.bytesWaiting(), 0);
    // Neither the buffered bytes nor the ones from the kernel queue may show up afterwards.
    EXPECT_FALSE(line.waitForBytes(1, 100));
}

TEST_F(QtSerialLineTest, DelayRunsPendingEvents)
{
    bool timerRan = false;
    QTimer::singleShot(10, [&] { timerRan = true; });
    line.delay(50);
    EXPECT_TRUE(timerRan);
}

TEST_F(QtSerialLineTest, UnpluggedDeviceEndsTheWaitAtOnce)
{
    // Closing the master hangs up the slave while the wait below is running.
    QTimer::singleShot(20, [&] { pty.closeMaster(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(line.waitForBytes(1, 9000));
    // A second wait on the dead line must also return promptly.
    EXPECT_FALSE(line.waitForBytes(1, 9000));
    // Far below the 9 s limit: the wait ended because the device went, not by time.
    EXPECT_LT(elapsed.elapsed(), 4000);

    link::CommandFrame frame{link::code(link::Command::Identify)};
    link::ReplyBuffer reply{};
    // An exchange on the dead line reports NoAnswer.
    EXPECT_EQ(link::sendCommand(line, frame, reply, 1), link::Result::NoAnswer);
}

TEST(QtSerialLine, OpeningAMissingDeviceFailsWithItsPath)
{
    testsupport::ensureApplication();
    link::QtSerialLine line;
    QString error;
    EXPECT_FALSE(line.open("/dev/veltrano-no-such-device", 115200, &error));
    // The error must begin with the device path.
    EXPECT_TRUE(error.startsWith("/dev/veltrano-no-such-device")) << error.toStdString();
}

} // namespace
