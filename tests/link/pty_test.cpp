// The link over real pseudo-terminals: veltrano-sim hosts the units, QSerialPort
// talks to them, and veltrano-probe runs end to end.

#include "link/fields.h"
#include "link/pty.h"
#include "link/qt_serial_line.h"
#include "link/send_command.h"
#include "support/qt_app.h"
#include "support/sim_process.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

// VELTRANO_BIN_DIR must expand to a string literal, because adjacent literals join into the path
// of the executable.
const QString kSim = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-sim");
const QString kProbe = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-probe");

struct ProbeRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the probe with args and waits up to 30 s. On a timeout it kills the process and returns
// exit code -1 with a message in err.
ProbeRun probe(const QStringList& args)
{
    QProcess p;
    p.start(kProbe, args);
    ProbeRun run;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        run.err = QStringLiteral("probe did not finish");
        return run;
    }
    // An abnormal exit also gives -1, so a crash cannot pass for a real exit code.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

TEST(Pty, IdentityAtEachSearchSpeed)
{
    testsupport::ensureApplication();
    const int speeds[] = {115200, 76800, 57600, 38400};
    QStringList units;
    for (int i = 0; i < 4; ++i)
        units << QStringLiteral("com=%1,serial=C300000%1,baud=%2").arg(i + 1).arg(speeds[i]);
    testsupport::SimProcess sim;
    QString error;
    ASSERT_TRUE(sim.start(kSim, units, &error)) << error.toStdString();

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(speeds[i]);
        link::QtSerialLine line;
        // Each line is opened at its unit's own speed, so the exchange succeeds only if that speed
        // really reaches the port.
        ASSERT_TRUE(line.open(sim.path(i + 1), speeds[i], &error)) << error.toStdString();
        link::CommandFrame frame{link::code(link::Command::Identify)};
        link::ReplyBuffer reply{};
        // firstFree 1 keeps only the command byte and zeroes the parameters. The serial read back
        // from the Identify reply must match the one the unit was given.
        ASSERT_EQ(link::sendCommand(line, frame, reply, 1), link::Result::Ok);
        EXPECT_EQ(link::readText(reply, 16), QStringLiteral("C300000%1").arg(i + 1));
    }
}

TEST(Probe, PrintsTheReplyOfAGoodExchange)
{
    testsupport::SimProcess sim;
    QString error;
    ASSERT_TRUE(sim.start(kSim, {QStringLiteral("com=2,serial=D4000002,baud=57600")}, &error))
        << error.toStdString();
    // Command 7 is Identify. The probe must print exactly two lines: "result=0" and "reply="
    // followed by the reply in hexadecimal.
    const ProbeRun run = probe({"--port", sim.path(2), "--baud", "57600", "--command", "7"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    EXPECT_EQ(lines[0], "result=0");
    ASSERT_TRUE(lines[1].startsWith("reply=")) << lines[1].toStdString();
    const QString hex = lines[1].mid(6);
    // The hex digits must be uppercase.
    EXPECT_EQ(hex, hex.toUpper());
    const QByteArray reply = QByteArray::fromHex(hex.toLatin1());
    // The decoded reply must have the command's full length, and its last byte must be the XOR of
    // all the bytes before it.
    ASSERT_EQ(reply.size(), link::replyLength(7));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(reply.data()),
                                 static_cast<std::size_t>(reply.size()));
    EXPECT_EQ(link::xorOf(bytes, 0, reply.size() - 1), bytes.back());
    EXPECT_EQ(link::readText(bytes, 16), "D4000002");
}

TEST(Probe, CommandTheUnitDoesNotKnowGivesResult4)
{
    testsupport::SimProcess sim;
    QString error;
    ASSERT_TRUE(sim.start(kSim, {QStringLiteral("com=1,softver=1.05")}, &error))
        << error.toStdString();
    // The unit refusing command 14 appears on stdout as result=4, while the process itself still
    // exits 0.
    const ProbeRun run = probe({"--port", sim.path(1), "--baud", "115200", "--command", "14"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "result=4\n");
}

// Takes the full 9 s acknowledgement limit of real time, once.
TEST(Probe, NothingAnsweringGivesResult1)
{
    // Nothing reads or writes the master, so the slave stays silent. The probe waits out its
    // acknowledgement limit and reports result=1 with exit code 0.
    linktest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const ProbeRun run = probe({"--port", pty.slavePath(), "--baud", "115200", "--command", "7"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "result=1\n");
}

TEST(Probe, UsageAndPortErrors)
{
    struct Case {
        QStringList args;
        int exitCode;
    };
    // Usage errors exit 2: a missing port, baud or command, a non-numeric baud, a command outside
    // 1 to 20, an odd number of hex digits, non-hex characters, an empty port, or 14 parameter
    // bytes where the frame holds 13 between its code and its check byte. A port that cannot be
    // opened exits 1.
    const Case cases[] = {
        {{"--baud", "115200", "--command", "7"}, 2},
        {{"--port", "/dev/null", "--command", "7"}, 2},
        {{"--port", "/dev/null", "--baud", "115200"}, 2},
        {{"--port", "/dev/null", "--baud", "fast", "--command", "7"}, 2},
        {{"--port", "/dev/null", "--baud", "115200", "--command", "0"}, 2},
        {{"--port", "/dev/null", "--baud", "115200", "--command", "21"}, 2},
        {{"--port", "/dev/null", "--baud", "115200", "--command", "7", "--params", "123"}, 2},
        {{"--port", "/dev/null", "--baud", "115200", "--command", "7", "--params", "0G"}, 2},
        // Digits of other scripts are digits to Unicode, not hexadecimal.
        {{"--port", "/dev/null", "--baud", "115200", "--command", "7", "--params", "٠١"}, 2},
        {{"--port", "/dev/null", "--baud", "115200", "--command", "7", "--params", "０１"}, 2},
        {{"--port", "", "--baud", "115200", "--command", "7"}, 2},
        {{"--port", "/dev/null", "--baud", "115200", "--command", "7", "--params",
          "0102030405060708090A0B0C0D0E"},
         2},
        {{"--port", "/dev/veltrano-no-such-device", "--baud", "115200", "--command", "7"}, 1},
    };
    // Every case must leave stdout empty and explain itself on stderr.
    for (const Case& c : cases) {
        const ProbeRun run = probe(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.args.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty()) << c.args.join(' ').toStdString();
    }
}

} // namespace
