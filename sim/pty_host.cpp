#include "sim/pty_host.h"

// The kernel's termios2 carries any speed (BOTHER); it cannot share a translation
// unit with <termios.h>, so this file does without it.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QLoggingCategory>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace sim {

namespace {

Q_LOGGING_CATEGORY(lcSim, "veltrano.sim")

std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::runtime_error systemError(const char* what)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Speed of the standard speed codes of the c_cflag speed bits.
int speedOfCode(unsigned code)
{
    switch (code) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    case B921600:
        return 921600;
    default:
        return 0;
    }
}

// The output speed the client set on the terminal; 0 when it cannot be read.
int lineSpeed(int slaveFd)
{
    termios2 t{};
    if (ioctl(slaveFd, TCGETS2, &t) != 0)
        return 0;
    if ((t.c_cflag & CBAUD) == BOTHER || t.c_ospeed != 0)
        return static_cast<int>(t.c_ospeed);
    return speedOfCode(t.c_cflag & CBAUD);
}

// Raw 8-bit bytes both ways until the client sets the line up its own way.
void makeRaw(int fd)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL
                                        | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    ioctl(fd, TCSETS2, &t);
}

} // namespace

struct PtyHost::Hosted {
    std::unique_ptr<Unit> unit;
    int master = -1;
    int slave = -1;
    QString path;
    struct Due {
        std::int64_t atNs;
        std::uint8_t byte;
    };
    std::deque<Due> out;
    std::int64_t sendingUntilNs = 0;

    void close()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
        master = slave = -1;
        out.clear();
    }
};

PtyHost::PtyHost(const link::Clock& clock) : clock_(clock) {}

PtyHost::~PtyHost()
{
    for (auto& h : hosted_)
        h->close();
}

QString PtyHost::add(UnitConfig cfg)
{
    auto h = std::make_unique<Hosted>();
    h->master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (h->master < 0)
        throw systemError("posix_openpt");
    if (grantpt(h->master) != 0 || unlockpt(h->master) != 0) {
        h->close();
        throw systemError("grantpt/unlockpt");
    }
    char name[128] = {};
    if (ptsname_r(h->master, name, sizeof name) != 0) {
        h->close();
        throw systemError("ptsname");
    }
    h->path = QString::fromLocal8Bit(name);
    // Held open for the life of the host: the terminal stays when a client closes it,
    // and its settings can be read through it.
    h->slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (h->slave < 0) {
        h->close();
        throw systemError("open slave");
    }
    makeRaw(h->slave);
    h->unit = std::make_unique<Unit>(std::move(cfg), clock_);
    hosted_.push_back(std::move(h));
    return hosted_.back()->path;
}

Unit& PtyHost::unit(int index)
{
    return *hosted_.at(static_cast<std::size_t>(index))->unit;
}

void PtyHost::receive(Hosted& h, std::int64_t nowNs)
{
    std::uint8_t buffer[512];
    for (;;) {
        const ssize_t n = ::read(h.master, buffer, sizeof buffer);
        if (n <= 0)
            return;
        const int baud = lineSpeed(h.slave);
        if (baud <= 0)
            continue;
        const std::int64_t byteNs = 10'000'000'000LL / baud;
        // A byte is complete at the unit one byte time after it was sent.
        std::int64_t t = std::max(nowNs + byteNs, h.sendingUntilNs);
        for (ssize_t i = 0; i < n; ++i) {
            const Response r = h.unit->respond(buffer[i], baud);
            for (const std::uint8_t a : r.ack) {
                t += byteNs;
                h.out.push_back({t, a});
            }
            if (!r.reply.empty())
                t += std::int64_t(r.replyDelayMs) * 1'000'000;
            for (const std::uint8_t a : r.reply) {
                t += byteNs;
                h.out.push_back({t, a});
            }
        }
        h.sendingUntilNs = t;
        if (h.unit->unplugged()) {
            qCInfo(lcSim).noquote()
                << "unit" << h.unit->config().serial << "unplugged from" << h.path;
            h.close();
            return;
        }
    }
}

void PtyHost::sendDue(Hosted& h, std::int64_t nowNs)
{
    std::uint8_t batch[512];
    std::size_t n = 0;
    while (!h.out.empty() && h.out.front().atNs <= nowNs && n < sizeof batch) {
        batch[n++] = h.out.front().byte;
        h.out.pop_front();
    }
    // A client that does not read loses what overflows, as on a real line.
    if (n > 0 && ::write(h.master, batch, n) < 0 && errno != EAGAIN)
        qCWarning(lcSim) << "write to" << h.path << "failed:" << std::strerror(errno);
}

std::int64_t PtyHost::nextDueNs() const
{
    std::int64_t next = std::numeric_limits<std::int64_t>::max();
    for (const auto& h : hosted_) {
        if (!h->out.empty())
            next = std::min(next, h->out.front().atNs);
    }
    return next;
}

void PtyHost::serve(int stopFd)
{
    std::vector<pollfd> fds;
    std::vector<Hosted*> owners;
    for (;;) {
        fds.clear();
        owners.clear();
        fds.push_back({stopFd, POLLIN, 0});
        for (auto& h : hosted_) {
            if (h->master < 0)
                continue;
            fds.push_back({h->master, POLLIN, 0});
            owners.push_back(h.get());
        }
        const std::int64_t next = nextDueNs();
        timespec timeout{};
        timespec* wait = nullptr;
        if (next != std::numeric_limits<std::int64_t>::max()) {
            const std::int64_t left = std::max<std::int64_t>(0, next - monotonicNs());
            timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
            wait = &timeout;
        }
        if (ppoll(fds.data(), fds.size(), wait, nullptr) < 0 && errno != EINTR)
            throw systemError("ppoll");
        if (fds[0].revents != 0)
            return;
        const std::int64_t now = monotonicNs();
        for (std::size_t i = 1; i < fds.size(); ++i) {
            Hosted& h = *owners[i - 1];
            if (fds[i].revents & POLLIN) {
                receive(h, now);
            } else if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                // Cannot happen while the host holds the slave; never poll a dead terminal.
                qCWarning(lcSim).noquote() << "terminal" << h.path << "failed; unit dropped";
                h.close();
            }
        }
        for (auto& h : hosted_) {
            if (h->master >= 0)
                sendDue(*h, monotonicNs());
        }
    }
}

} // namespace sim
