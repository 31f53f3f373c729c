// Command exchanges over a serial device: wall time and CPU time per exchange of the
// server's line (QtSerialLine and sendCommand) and of a plain blocking client (termios,
// read and write) against the same units, and the ratios of the two. The exchange is
// command 7: 15 frame bytes, each acknowledged, then a 34-byte reply.
//
//   link_bench [--rounds R] [--exchanges N] [--port PATH [--baud N]]
//
// Without --port, veltrano-sim hosts one unit at each of the four line speeds; with it,
// the unit behind PATH (a pseudo-terminal of another simulator, a real port) answers at
// --baud (default 115200). Figures are medians over R rounds (default 7) of N exchanges
// (default 200); within a round the two clients take turns, so that a load that comes
// and goes touches both alike.
//
// The plain client does what a small C program would: for each frame byte it flushes
// the input, writes the byte and blocks in read() until the acknowledgement comes (a
// time limit through VTIME); then it reads the reply with read() until it is complete.

#include "link/frame.h"
#include "link/qt_serial_line.h"
#include "link/send_command.h"
#include "tests/support/sim_process.h"

// The kernel's termios2 carries any speed (76800 too); it cannot share a translation
// unit with <termios.h>, so the plain client does without it.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {
namespace link = veltrano::link;
}

namespace {

const int kSpeeds[] = {115200, 76800, 57600, 38400};
constexpr int kWarmUp = 10;

class PlainClient {
  public:
    PlainClient() = default;
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;
    ~PlainClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool open(const QString& path, int baud)
    {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios2 t{};
        if (fd_ < 0 || ::ioctl(fd_, TCGETS2, &t) != 0)
            return false;
        t.c_iflag = 0;
        t.c_oflag = 0;
        t.c_lflag = 0;
        t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
        t.c_ispeed = t.c_ospeed = static_cast<speed_t>(baud);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = link::limits::kAckMs / 100; // in tenths of a second, per read()
        return ::ioctl(fd_, TCSETS2, &t) == 0;
    }

    bool exchange()
    {
        link::CommandFrame frame{link::code(link::Command::Identify)};
        link::ReplyBuffer reply{};
        link::sealFrame(frame, 1);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            ::ioctl(fd_, TCFLSH, TCIFLUSH);
            std::uint8_t ack = 0;
            if (::write(fd_, &frame[i], 1) != 1 || ::read(fd_, &ack, 1) != 1)
                return false;
            const std::uint8_t expected = i == 0                   ? link::ack::kCommand
                                          : i == link::kCheckIndex ? link::ack::kCheck
                                                                   : link::ack::kParameter;
            if (ack != expected)
                return false;
        }
        const int length = link::replyLength(frame[0]);
        for (int got = 0; got < length;) {
            const ssize_t n =
                ::read(fd_, reply.data() + got, static_cast<std::size_t>(length - got));
            if (n <= 0)
                return false;
            got += static_cast<int>(n);
        }
        return link::xorOf(reply, 0, length - 1) == reply[static_cast<std::size_t>(length - 1)];
    }

  private:
    int fd_ = -1;
};

// The server's own line and exchange.
class OurClient {
  public:
    bool open(const QString& path, int baud) { return line_.open(path, baud); }
    bool exchange()
    {
        link::CommandFrame frame{link::code(link::Command::Identify)};
        link::ReplyBuffer reply{};
        return link::sendCommand(line_, frame, reply, 1) == link::Result::Ok;
    }

  private:
    link::QtSerialLine line_;
};

double seconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
};

struct Tally {
    std::vector<Sample> samples;
    int failures = 0;
};

// N exchanges on a freshly opened port, after a few that warm it up; per exchange.
template <typename C>
std::optional<Sample> round(const QString& path, int baud, int exchanges, int& failures)
{
    C client;
    if (!client.open(path, baud)) {
        std::fprintf(stderr, "link_bench: cannot open %s\n", qPrintable(path));
        return std::nullopt;
    }
    for (int i = 0; i < kWarmUp; ++i)
        failures += client.exchange() ? 0 : 1;
    const double wall0 = seconds(CLOCK_MONOTONIC);
    const double cpu0 = seconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < exchanges; ++i)
        failures += client.exchange() ? 0 : 1;
    const double cpu = seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    const double wall = seconds(CLOCK_MONOTONIC) - wall0;
    return Sample{wall * 1e3 / exchanges, cpu * 1e3 / exchanges};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Sample medians(const Tally& t)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const Sample& s : t.samples) {
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
    }
    return {median(wall), median(cpu)};
}

// Both clients on one unit; false when a port would not open.
bool measure(const QString& path, int baud, int rounds, int exchanges)
{
    Tally tallies[2];
    for (int r = 0; r < rounds; ++r) {
        const auto o = round<OurClient>(path, baud, exchanges, tallies[0].failures);
        const auto p =
            o ? round<PlainClient>(path, baud, exchanges, tallies[1].failures) : std::nullopt;
        if (!p)
            return false;
        tallies[0].samples.push_back(*o);
        tallies[1].samples.push_back(*p);
    }
    const Sample o = medians(tallies[0]);
    const Sample p = medians(tallies[1]);
    std::printf("%7d %9.3f %9.3f %9.3f %9.3f %7.3f %7.3f %6.2f %6.2f %5d %5d\n", baud, o.wallMs,
                p.wallMs, o.cpuMs, p.cpuMs, o.wallMs / p.wallMs, o.cpuMs / p.cpuMs,
                o.cpuMs / o.wallMs, p.cpuMs / p.wallMs, tallies[0].failures, tallies[1].failures);
    std::fflush(stdout);
    return true;
}

int usage()
{
    std::fputs("usage: link_bench [--rounds R] [--exchanges N] [--port PATH [--baud N]]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int rounds = 7;
    int exchanges = 200;
    int baud = kSpeeds[0];
    QString port;
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (args.isEmpty())
            return usage();
        const QString value = args.takeFirst();
        bool ok = true;
        if (option == "--rounds")
            rounds = value.toInt(&ok);
        else if (option == "--exchanges")
            exchanges = value.toInt(&ok);
        else if (option == "--baud")
            baud = value.toInt(&ok);
        else if (option == "--port")
            port = value;
        else
            return usage();
        if (!ok || rounds < 1 || exchanges < 1 || baud < 1)
            return usage();
    }

    std::printf("command 7 exchange, medians of %d rounds of %d exchanges; times in ms\n", rounds,
                exchanges);
    std::printf("%7s %9s %9s %9s %9s %7s %7s %6s %6s %5s %5s\n", "baud", "wall", "wall", "cpu",
                "cpu", "wall", "cpu", "cpu/", "cpu/", "fail", "fail");
    std::printf("%7s %9s %9s %9s %9s %7s %7s %6s %6s %5s %5s\n", "", "ours", "plain", "ours",
                "plain", "ratio", "ratio", "wall", "wall", "ours", "plain");
    if (!port.isEmpty())
        return measure(port, baud, rounds, exchanges) ? 0 : 1;

    testsupport::SimProcess sim;
    QStringList units;
    for (int i = 0; i < 4; ++i)
        units << QStringLiteral("com=%1,baud=%2").arg(i + 1).arg(kSpeeds[i]);
    QString error;
    if (!sim.start(QStringLiteral(VELTRANO_BIN_DIR "/veltrano-sim"), units, &error)) {
        std::fprintf(stderr, "link_bench: %s\n", qPrintable(error));
        return 1;
    }
    for (int i = 0; i < 4; ++i) {
        if (!measure(sim.path(i + 1), kSpeeds[i], rounds, exchanges))
            return 1;
    }
    return 0;
}
