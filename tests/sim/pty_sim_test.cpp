// veltrano-sim as the server meets it: real pseudo-terminals, set up with plain termios.

#include "link/frame.h"
#include "support/wait.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <vector>

namespace {
namespace link = veltrano::link;
}

namespace {

// The binary path comes from VELTRANO_BIN_DIR, fixed at build time.
const QString kSim = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-sim");

// The simulator with its units; stopped with SIGTERM at the end.
class Simulator {
  public:
    // The process prints one NAME=path line per --unit argument; each one is waited for up to 5 s.
    // If the start fails, nothing is read and path() returns an empty string.
    explicit Simulator(const QStringList& args)
    {
        process_.start(kSim, args);
        if (!process_.waitForStarted(5000))
            return;
        for (int i = 0; i < args.count("--unit"); ++i) {
            // Waits until a whole line can be read or a 5 s wait gives nothing.
            while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
            }
            const QString line = QString::fromLatin1(process_.readLine()).trimmed();
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                ports_[line.left(eq)] = line.mid(eq + 1);
            // The name is recorded even when the line has no '=', so order() lists every line
            // read.
            order_.push_back(line.left(eq));
        }
    }
    // A process still running here, because stop() was not called or it did not end, is killed so
    // no simulator outlives the test.
    ~Simulator()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    [[nodiscard]] QString path(const QString& com) const { return ports_.value(com); }
    [[nodiscard]] const QStringList& order() const { return order_; }
    // SIGTERM (or another signal); true when it ended by itself with status 0.
    bool stop(int signal = SIGTERM)
    {
        ::kill(static_cast<pid_t>(process_.processId()), signal);
        return process_.waitForFinished(5000) && process_.exitStatus() == QProcess::NormalExit
               && process_.exitCode() == 0;
    }

  private:
    QProcess process_;
    QMap<QString, QString> ports_;
    QStringList order_;
};

class Terminal {
  public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. A failed
    // open leaves fd_ at -1, which isOpen() reports.
    explicit Terminal(const QString& path)
        : fd_(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY))
    {
    }
    ~Terminal()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

    // Raw 8N1 at `speed`; `localModes` false clears every local mode, EXTPROC too.
    bool setSpeed(speed_t speed, bool localModes = true)
    {
        termios t{};
        if (tcgetattr(fd_, &t) != 0)
            return false;
        cfmakeraw(&t);
        if (!localModes)
            t.c_lflag = 0;
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        return tcsetattr(fd_, TCSANOW, &t) == 0;
    }

    // Up to `count` bytes, waiting at most `timeoutMs` for each of them.
    std::vector<std::uint8_t> read(int count, int timeoutMs)
    {
        std::vector<std::uint8_t> got;
        while (static_cast<int>(got.size()) < count) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                break;
            std::uint8_t buffer[512];
            const ssize_t n =
                ::read(fd_, buffer, std::min<std::size_t>(sizeof buffer, count - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // One frame exchange, byte by byte; the acknowledgements and the reply.
    struct Exchange {
        std::vector<std::uint8_t> acks;
        std::vector<std::uint8_t> reply;
        // Counted from the last acknowledgement to the end of the reply read.
        std::chrono::steady_clock::duration replyTime{};
    };
    // The input queue is flushed first so stale bytes cannot pass as acknowledgements. Each byte
    // is written alone and must be answered before the next is sent.
    Exchange exchange(link::CommandFrame frame, int timeoutMs = 1000)
    {
        link::sealFrame(frame, 1);
        Exchange e;
        tcflush(fd_, TCIFLUSH);
        for (const std::uint8_t b : frame) {
            if (::write(fd_, &b, 1) != 1)
                return e;
            const auto ack = read(1, timeoutMs);
            if (ack.empty())
                return e;
            e.acks.push_back(ack[0]);
            // Only 255, 253 and 252 let the frame go on; any other reply byte is kept in acks and
            // no reply is read.
            if (ack[0] != 255 && ack[0] != 253 && ack[0] != 252)
                return e; // refused: the frame ends here, as the server ends it
        }
        const auto start = std::chrono::steady_clock::now();
        // The expected reply length depends only on the command code in byte 0.
        e.reply = read(link::replyLength(frame[0]), timeoutMs);
        e.replyTime = std::chrono::steady_clock::now() - start;
        return e;
    }

  private:
    int fd_;
};

// Fills a zeroed frame with the code in byte 0 and the parameters from byte 1 on; exchange() seals
// it.
link::CommandFrame command(int code, std::initializer_list<int> params = {})
{
    link::CommandFrame f{};
    f[0] = static_cast<std::uint8_t>(code);
    int k = 1;
    for (const int p : params)
        f[static_cast<std::size_t>(k++)] = static_cast<std::uint8_t>(p);
    return f;
}

bool checked(const std::vector<std::uint8_t>& reply)
{
    const int last = static_cast<int>(reply.size()) - 1;
    // Needs at least two bytes, since last must be above 0, so empty and one-byte replies count as
    // unchecked.
    return last > 0 && link::xorOf(reply, 0, last) == reply.back();
}

class PtySimulator : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Asserting the binary up front gives each test a clear message instead of a wait on a
        // process that never starts.
        ASSERT_TRUE(QFileInfo(kSim).isExecutable())
            << kSim.toStdString() << " is missing: build the veltrano-sim target first";
    }
};

TEST_F(PtySimulator, UnitsAnswerOnTheirTerminalsAtTheirOwnSpeed)
{
    Simulator sim({"--unit", "com=2,serial=P0000002,baud=38400,location=12", "--unit",
                   "com=7,model=VELTRANO-2D,softver=1.30,serial=P0000007"});
    // Units are reported in command-line order, named COM plus the com= number.
    ASSERT_EQ(sim.order(), QStringList({"COM2", "COM7"}));
    EXPECT_TRUE(sim.path("COM2").startsWith("/dev/pts/"));

    Terminal com2(sim.path("COM2"));
    ASSERT_TRUE(com2.isOpen());
    // At a foreign speed the unit stays silent.
    ASSERT_TRUE(com2.setSpeed(B115200));
    // At a speed other than the unit's, no byte is acknowledged within 300 ms.
    EXPECT_TRUE(com2.exchange(command(7), 300).acks.empty());

    ASSERT_TRUE(com2.setSpeed(B38400));
    const auto id = com2.exchange(command(7));
    ASSERT_EQ(id.acks.size(), 15u);
    EXPECT_EQ(id.acks.front(), 255);
    EXPECT_EQ(id.acks[7], 253);
    EXPECT_EQ(id.acks.back(), 252);
    ASSERT_EQ(id.reply.size(), 34u);
    EXPECT_TRUE(checked(id.reply));
    EXPECT_EQ(QString::fromLatin1(reinterpret_cast<const char*>(&id.reply[16])), "P0000002");
    EXPECT_EQ(id.reply[32], 12);

    // The half page comes paced at the line speed: 265 bytes of 10 bits at 38400 baud
    // cannot arrive in less than 69 ms.
    const auto page = com2.exchange(command(3, {20, 0, 0, 0, 0}));
    ASSERT_EQ(page.reply.size(), 265u);
    EXPECT_TRUE(checked(page.reply));
    EXPECT_GE(page.replyTime, std::chrono::milliseconds(265 * 10 * 1000 / 38400));

    Terminal com7(sim.path("COM7"));
    ASSERT_TRUE(com7.setSpeed(B115200));
    // COM7 is given no baud, yet it answers at 115200.
    const auto model = com7.exchange(command(14));
    ASSERT_EQ(model.reply.size(), 33u);
    EXPECT_EQ(QString::fromLatin1(reinterpret_cast<const char*>(model.reply.data())),
              "VELTRANO-2D");

    EXPECT_TRUE(sim.stop());
}

TEST_F(PtySimulator, SpeedChangesAreSeenWithOrWithoutNoticeFromTheTerminal)
{
    Simulator sim({"--unit", "com=1,baud=57600"});
    Terminal t(sim.path("COM1"));
    // The unit must notice the speed change whether or not the terminal's local modes report it.
    for (const bool localModes : {true, false}) {
        SCOPED_TRACE(localModes ? "the terminal reports changes" : "no reports");
        ASSERT_TRUE(t.setSpeed(B38400, localModes));
        EXPECT_TRUE(t.exchange(command(7), 300).acks.empty());
        ASSERT_TRUE(t.setSpeed(B57600, localModes));
        EXPECT_EQ(t.exchange(command(7)).reply.size(), 34u);
    }
    EXPECT_TRUE(sim.stop());
}

TEST_F(PtySimulator, ReplyDelayAndAdapterLatencyHoldTheBytesBack)
{
    Simulator sim({"--unit", "com=1,reply=300", "--unit", "com=2,latency=16"});
    Terminal delayed(sim.path("COM1"));
    ASSERT_TRUE(delayed.setSpeed(B115200));
    const auto slow = delayed.exchange(command(7));
    ASSERT_EQ(slow.reply.size(), 34u);
    // reply=300 holds the reply back at least 300 ms after the last acknowledgement.
    EXPECT_GE(slow.replyTime, std::chrono::milliseconds(300));

    // Each acknowledgement waits for a tick of its own: 15 of them span 14 ticks at least.
    Terminal adapter(sim.path("COM2"));
    ASSERT_TRUE(adapter.setSpeed(B115200));
    const auto start = std::chrono::steady_clock::now();
    const auto held = adapter.exchange(command(7));
    EXPECT_EQ(held.reply.size(), 34u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(14 * 16));
    EXPECT_TRUE(sim.stop());
}

TEST_F(PtySimulator, LinkFollowsTheUnitThroughPullAndPlug)
{
    // QTemporaryDir deletes the link directory when the test ends.
    QTemporaryDir links;
    const QString link = links.filePath("COM3");
    Simulator sim({"--link-dir", links.path(), "--unit", "com=3"});
    ASSERT_EQ(sim.path("COM3"), link);
    EXPECT_TRUE(QFileInfo(link).symLinkTarget().startsWith("/dev/pts/"));
    // Lines written to the control fifo in the link directory drive pull, plug and unplug.
    const auto control = [&](const char* line) {
        QFile fifo(links.filePath("control"));
        ASSERT_TRUE(fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        fifo.write(QByteArray(line) + '\n');
    };
    {
        Terminal t(link);
        ASSERT_TRUE(t.setSpeed(B115200));
        EXPECT_EQ(t.exchange(command(7)).reply.size(), 34u);
        control("pull COM3");
        // Gone in the middle of the next frame: bytes 0..6 acknowledged, then nothing.
        EXPECT_EQ(t.exchange(command(7), 300).acks.size(), 7u);
        EXPECT_FALSE(QFileInfo(link).isSymLink());
    }
    control("plug COM3");
    // plug brings the link back at some later point, hence the wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(link).isSymLink(); }));
    Terminal again(link);
    ASSERT_TRUE(again.setSpeed(B115200));
    EXPECT_EQ(again.exchange(command(7)).reply.size(), 34u);

    control("unplug COM3");
    EXPECT_TRUE(testsupport::waitUntil([&] { return !QFileInfo(link).isSymLink(); }));
    EXPECT_TRUE(sim.stop());
    // Stopping the simulator removes its control fifo.
    EXPECT_FALSE(QFileInfo::exists(links.filePath("control")));
}

TEST_F(PtySimulator, TerminalSurvivesTheClientClosingIt)
{
    // The ID reply carries the reported= value Z9, not the serial. The second round checks that
    // the terminal still answers after the first client has closed it.
    Simulator sim({"--unit", "com=1,serial=A1,reported=Z9"});
    for (int round = 0; round < 2; ++round) {
        Terminal t(sim.path("COM1"));
        ASSERT_TRUE(t.setSpeed(B115200));
        const auto e = t.exchange(command(7));
        ASSERT_EQ(e.reply.size(), 34u) << "round " << round;
        EXPECT_EQ(QString::fromLatin1(reinterpret_cast<const char*>(&e.reply[16])), "Z9");
    }
    EXPECT_TRUE(sim.stop());
}

TEST_F(PtySimulator, StopsCleanlyOnSigint)
{
    Simulator sim({"--unit", "com=1"});
    ASSERT_FALSE(sim.path("COM1").isEmpty());
    EXPECT_TRUE(sim.stop(SIGINT));
}

TEST_F(PtySimulator, FaultFromTheCommandLine)
{
    Simulator sim({"--unit", "com=4,fault=programming:1:7"});
    Terminal t(sim.path("COM4"));
    ASSERT_TRUE(t.setSpeed(B115200));
    // The configured fault refuses the first frame with a single acknowledgement of 250. The next
    // frame is answered in full.
    EXPECT_EQ(t.exchange(command(7)).acks, std::vector<std::uint8_t>{250});
    EXPECT_EQ(t.exchange(command(7)).reply.size(), 34u);
    EXPECT_TRUE(sim.stop());
}

TEST_F(PtySimulator, BadUsageExitsWithStatus2)
{
    // Each bad argument set must end the process within 5 s with status 2 and nothing on standard
    // output.
    for (const QStringList& args :
         {QStringList{}, QStringList{"--unit", "serial=X"}, QStringList{"--unit", "com=1,baud=x"},
          QStringList{"--unit", "com=1,fault=melted"}, QStringList{"--unit", "com=1,code=12"},
          QStringList{"--unit", "com=1", "--unit", "com=1"},
          QStringList{"--unit", "com=1,model=VELTRANO-2D,mains=3"},
          QStringList{"--unit", "com=1,latency=x"}, QStringList{"--unit", "com=1,reply=-1"},
          QStringList{"--unit", "com=1,spike=60"}, QStringList{"--unit", "com=1,spike=60:x"},
          QStringList{"--unit", "com=1,model=VELTRANO-2D,spike=60:50:9"},
          QStringList{"--link-dir"}}) {
        QProcess p;
        p.start(kSim, args);
        ASSERT_TRUE(p.waitForFinished(5000)) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

} // namespace
