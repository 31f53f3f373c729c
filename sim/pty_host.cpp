#include "sim/pty_host.h"

// The kernel's termios2 carries any speed (BOTHER); it cannot share a translation
// unit with <termios.h>, so this file does without it.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDir>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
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

// The output speed set on the terminal, and whether the terminal reports changes of
// its settings to the master side (EXTPROC, which a client may clear).
struct LineSettings {
    int baud = 0;
    bool reported = false;
};

LineSettings lineSettings(int slaveFd)
{
    termios2 t{};
    if (ioctl(slaveFd, TCGETS2, &t) != 0)
        return {};
    const int baud = (t.c_cflag & CBAUD) == BOTHER || t.c_ospeed != 0
                         ? static_cast<int>(t.c_ospeed)
                         : speedOfCode(t.c_cflag & CBAUD);
    return {baud, (t.c_lflag & EXTPROC) != 0};
}

// Raw 8-bit bytes both ways until the client sets the line up its own way. EXTPROC
// makes the terminal tell the master side (in packet mode) whenever a client changes
// its settings, so that the speed is read once per change, not once per byte. It also
// lets XON and XOFF bytes from the unit through as data while the client has XON/XOFF
// on; a simulated unit never sends them.
void makeRaw(int fd)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL
                                        | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_lflag |= EXTPROC;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    ioctl(fd, TCSETS2, &t);
}

std::optional<int> comPortOf(const QString& name)
{
    bool ok = false;
    const int n = name.startsWith(QLatin1String("COM")) ? name.mid(3).toInt(&ok) : 0;
    return ok ? std::optional<int>(n) : std::nullopt;
}

} // namespace

struct PtyHost::Hosted {
    int com = 0;
    std::unique_ptr<Unit> unit;
    int master = -1;
    int slave = -1;
    QString path;
    LineSettings line;
    struct Due {
        std::int64_t atNs;
        std::uint8_t byte;
    };
    std::deque<Due> out;
    std::int64_t sendingUntilNs = 0;
    std::int64_t latencyNs = 0;

    // A USB-serial adapter on the client's side hands received bytes on when its
    // latency timer runs out, at the next tick.
    void queue(std::int64_t atNs, std::uint8_t byte)
    {
        if (latencyNs > 0)
            atNs = (atNs + latencyNs - 1) / latencyNs * latencyNs;
        out.push_back({atNs, byte});
    }

    void close()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
        master = slave = -1;
        out.clear();
        sendingUntilNs = 0;
    }
};

PtyHost::PtyHost(const link::Clock& clock, QString linkDir)
    : clock_(clock), linkDir_(std::move(linkDir))
{
    if (linkDir_.isEmpty())
        return;
    if (!QDir().mkpath(linkDir_))
        throw std::runtime_error("cannot make the folder " + linkDir_.toStdString());
    const QByteArray fifo = QDir(linkDir_).filePath(QStringLiteral("control")).toLocal8Bit();
    ::unlink(fifo.constData());
    if (::mkfifo(fifo.constData(), 0600) != 0)
        throw systemError("mkfifo");
    // Open for writing too, so that the FIFO never reads as ended between writers.
    control_ = ::open(fifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (control_ < 0)
        throw systemError("open control");
}

PtyHost::~PtyHost()
{
    for (auto& h : hosted_) {
        h->close();
        if (!linkDir_.isEmpty())
            ::unlink(linkPath(*h).toLocal8Bit().constData());
    }
    if (control_ >= 0) {
        ::close(control_);
        ::unlink(QDir(linkDir_).filePath(QStringLiteral("control")).toLocal8Bit().constData());
    }
}

QString PtyHost::linkPath(const Hosted& h) const
{
    return QDir(linkDir_).filePath(QStringLiteral("COM%1").arg(h.com));
}

void PtyHost::openTerminal(Hosted& h)
{
    h.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (h.master < 0)
        throw systemError("posix_openpt");
    char name[128] = {};
    if (grantpt(h.master) != 0 || unlockpt(h.master) != 0
        || ptsname_r(h.master, name, sizeof name) != 0) {
        h.close();
        throw systemError("pseudo-terminal");
    }
    h.path = QString::fromLocal8Bit(name);
    // Held open for the life of the terminal: it stays when a client closes it, and its
    // settings can be read through it.
    h.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (h.slave < 0) {
        h.close();
        throw systemError("open slave");
    }
    makeRaw(h.slave);
    int packetMode = 1;
    ioctl(h.master, TIOCPKT, &packetMode);
    h.line = lineSettings(h.slave);
    relink(h);
}

void PtyHost::relink(const Hosted& h)
{
    if (linkDir_.isEmpty())
        return;
    // A new link put in place of the old in one step: a client never finds none.
    const QByteArray link = linkPath(h).toLocal8Bit();
    const QByteArray fresh = link + ".new";
    ::unlink(fresh.constData());
    if (::symlink(h.path.toLocal8Bit().constData(), fresh.constData()) != 0
        || ::rename(fresh.constData(), link.constData()) != 0)
        throw systemError("symlink");
}

void PtyHost::unplug(Hosted& h)
{
    qCInfo(lcSim).noquote() << "unit" << h.unit->config().serial << "unplugged from" << h.path;
    // The link goes first: a client whose terminal hangs up finds it gone.
    if (!linkDir_.isEmpty())
        ::unlink(linkPath(h).toLocal8Bit().constData());
    h.close();
}

QString PtyHost::add(int comPort, UnitConfig cfg, int latencyMs)
{
    auto h = std::make_unique<Hosted>();
    h->com = comPort;
    h->latencyNs = std::int64_t(latencyMs) * 1'000'000;
    h->unit = std::make_unique<Unit>(std::move(cfg), clock_);
    openTerminal(*h);
    hosted_.push_back(std::move(h));
    return linkDir_.isEmpty() ? hosted_.back()->path : linkPath(*hosted_.back());
}

Unit& PtyHost::unit(int index)
{
    return *hosted_.at(static_cast<std::size_t>(index))->unit;
}

void PtyHost::readControl()
{
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(control_, buffer, sizeof buffer)) > 0)
        controlInput_.append(buffer, n);
    qsizetype end = 0;
    while ((end = controlInput_.indexOf('\n')) >= 0) {
        command(QString::fromLocal8Bit(controlInput_.left(end)).simplified());
        controlInput_.remove(0, end + 1);
    }
}

void PtyHost::command(const QString& line)
{
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    const std::optional<int> com = words.size() == 2 ? comPortOf(words[1]) : std::nullopt;
    const auto it = std::find_if(hosted_.begin(), hosted_.end(),
                                 [&](const auto& h) { return com && h->com == *com; });
    if (it == hosted_.end()) {
        if (!line.isEmpty())
            qCWarning(lcSim).noquote() << "control: no such command or port:" << line;
        return;
    }
    Hosted& h = **it;
    if (words[0] == QLatin1String("pull")) {
        h.unit->setFault(Fault::Unplugged, 1);
    } else if (words[0] == QLatin1String("unplug")) {
        if (h.master >= 0)
            unplug(h);
    } else if (words[0] == QLatin1String("plug")) {
        if (h.master >= 0)
            unplug(h);
        h.unit->plugIn();
        openTerminal(h);
        qCInfo(lcSim).noquote() << "unit" << h.unit->config().serial << "plugged in on" << h.path;
    } else {
        qCWarning(lcSim).noquote() << "control: no such command:" << line;
    }
}

void PtyHost::receive(Hosted& h, std::int64_t nowNs)
{
    // Packet mode: a read gives either a status byte alone or TIOCPKT_DATA and data.
    std::uint8_t packet[513];
    for (;;) {
        const ssize_t n = ::read(h.master, packet, sizeof packet);
        if (n <= 0)
            return;
        if (packet[0] != TIOCPKT_DATA) {
            if (packet[0] & TIOCPKT_IOCTL)
                h.line = lineSettings(h.slave);
            continue;
        }
        // A client that cleared EXTPROC leaves no notice of its changes: look each time.
        if (!h.line.reported)
            h.line = lineSettings(h.slave);
        const int baud = h.line.baud;
        if (baud <= 0)
            continue;
        const std::int64_t byteNs = 10'000'000'000LL / baud;
        // A byte is complete at the unit one byte time after it was sent. Every later
        // byte is due a whole number of byte times after that, however late the host
        // wakes to send it.
        std::int64_t t = std::max(nowNs + byteNs, h.sendingUntilNs);
        for (ssize_t i = 1; i < n; ++i) {
            const Response r = h.unit->respond(packet[i], baud);
            for (const std::uint8_t a : r.ack) {
                t += byteNs;
                h.queue(t, a);
            }
            if (!r.reply.empty())
                t += std::int64_t(r.replyDelayMs) * 1'000'000;
            for (const std::uint8_t a : r.reply) {
                t += byteNs;
                h.queue(t, a);
            }
        }
        h.sendingUntilNs = t;
        if (h.unit->unplugged()) {
            unplug(h);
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
    // Bytes are due at exact times: no slack on the wake-ups that send them (0 would
    // mean the default slack).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::vector<pollfd> fds;
    std::vector<Hosted*> owners;
    for (;;) {
        fds.clear();
        owners.clear();
        fds.push_back({stopFd, POLLIN, 0});
        fds.push_back({control_, POLLIN, 0});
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
        // Commands first: a client that gives one and then writes to the unit's terminal
        // finds it taken, since the pipe holds the command before the terminal has the byte.
        if (fds[1].revents & POLLIN)
            readControl();
        const std::int64_t now = monotonicNs();
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Hosted& h = *owners[i - 2];
            if (fds[i].fd != h.master)
                continue; // unplugged or plugged anew by a command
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
