#include "link/qt_serial_line.h"

#include "link/send_command.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

namespace veltrano::link {

namespace {

timespec relative(std::chrono::steady_clock::duration d)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::max(d, std::chrono::steady_clock::duration::zero()))
                        .count();
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// A USB-serial adapter holds received bytes until its latency timer runs out (16 ms on
// most chips), and a unit that acknowledges every frame byte makes each byte wait that
// long. Low-latency mode has the driver hand bytes on at once (ftdi_sio sets its timer
// to 1 ms). A pseudo-terminal or a driver without the mode refuses, and the port works
// as before.
void askForLowLatency(int fd)
{
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY))
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    (void)::ioctl(fd, TIOCSSERIAL, &serial);
}

} // namespace

QtSerialLine::QtSerialLine()
{
    // While pending events run, the port's own notifier may read: an unplugged adapter
    // then reports a resource error, a pseudo-terminal whose other side closed a read
    // error (end of file). Either way the line is dead; closing it also stops the
    // notifier from firing again and again.
    QObject::connect(&port_, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError)
            markGone();
    });
}

bool QtSerialLine::open(const QString& path, int baud, QString* error)
{
    if (port_.isOpen())
        port_.close();
    port_.setPortName(path);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.setBaudRate(baud) || !port_.open(QIODevice::ReadWrite)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, port_.errorString());
        port_.close();
        return false;
    }
    // A pseudo-terminal has no modem-control lines and refuses these (ENOTTY);
    // that does not make the port unusable.
    (void)port_.setDataTerminalReady(false);
    (void)port_.setRequestToSend(false);
    port_.clearError();
    askForLowLatency(descriptor());
    input_.clear();
    head_ = 0;
    baud_ = baud;
    gone_ = false;
    return true;
}

int QtSerialLine::descriptor() const
{
    return port_.isOpen() ? static_cast<int>(port_.handle()) : -1;
}

void QtSerialLine::markGone()
{
    gone_ = true;
    port_.close();
}

QtSerialLine::Clock::duration QtSerialLine::byteTime() const
{
    // 8N1: ten bits on the wire per byte.
    return std::chrono::nanoseconds(10'000'000'000LL / std::max(baud_, 1));
}

void QtSerialLine::takeEarly()
{
    // What the port's notifier read while events ran came before anything still queued
    // in the kernel.
    if (port_.bytesAvailable() > 0) {
        const QByteArray early = port_.readAll();
        input_.insert(input_.end(), early.begin(), early.end());
    }
}

bool QtSerialLine::take()
{
    if (gone_ || !port_.isOpen())
        return false;
    if (head_ == input_.size()) {
        input_.clear();
        head_ = 0;
    }
    takeEarly();
    std::uint8_t chunk[1024];
    for (;;) {
        const ssize_t n = ::read(descriptor(), chunk, sizeof chunk);
        if (n > 0)
            input_.insert(input_.end(), chunk, chunk + n);
        if (n > 0 && static_cast<std::size_t>(n) == sizeof chunk)
            continue;
        // The port is set up to return at once: a short read emptied the queue.
        if (n >= 0 || errno == EAGAIN)
            return true;
        if (errno == EINTR)
            continue;
        // EIO: the other side of a terminal closed; ENODEV and the like: the adapter went.
        markGone();
        return false;
    }
}

bool QtSerialLine::block(short events, Clock::time_point until)
{
    pollfd p{descriptor(), events, 0};
    const timespec timeout = relative(until - Clock::now());
    if (::ppoll(&p, 1, &timeout, nullptr) <= 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // What arrived before the device went can still be read.
        (void)take();
        markGone();
        return false;
    }
    return true;
}

void QtSerialLine::runPendingEvents()
{
    QCoreApplication::processEvents();
    eventsRan_ = Clock::now();
}

void QtSerialLine::discardInput()
{
    input_.clear();
    head_ = 0;
    if (!port_.isOpen())
        return;
    if (port_.bytesAvailable() > 0)
        (void)port_.readAll();
    // A look costs less than a flush, and there is rarely anything to drop.
    int queued = 0;
    if (::ioctl(descriptor(), FIONREAD, &queued) != 0 || queued > 0)
        ::tcflush(descriptor(), TCIFLUSH);
}

void QtSerialLine::discardOutput()
{
    if (!port_.isOpen())
        return;
    int queued = 0;
    if (::ioctl(descriptor(), TIOCOUTQ, &queued) != 0 || queued > 0)
        ::tcflush(descriptor(), TCOFLUSH);
}

void QtSerialLine::write(std::span<const std::uint8_t> bytes)
{
    // A unit that holds the line with XOFF gets as long to take a byte as it has to
    // acknowledge one; what is left after that is dropped, as from a full buffer.
    const auto giveUp = Clock::now() + std::chrono::milliseconds(limits::kAckMs);
    std::size_t done = 0;
    while (done < bytes.size() && !gone_ && port_.isOpen()) {
        const ssize_t n = ::write(descriptor(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            markGone();
            return;
        }
        const auto now = Clock::now();
        if (now >= giveUp)
            return;
        if (now - eventsRan_ >= kEventInterval)
            runPendingEvents();
        (void)block(POLLOUT, std::min(giveUp, eventsRan_ + kEventInterval));
    }
}

int QtSerialLine::bytesWaiting()
{
    (void)take();
    return buffered();
}

std::uint8_t QtSerialLine::readByte()
{
    if (buffered() == 0)
        (void)take();
    return buffered() > 0 ? input_[head_++] : 0;
}

bool QtSerialLine::waitForBytes(int count, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    int before = 0; // bytes there when the last sleep or block began
    for (;;) {
        takeEarly();
        const int have = buffered();
        if (have >= count)
            return true;
        if (gone_ || !port_.isOpen())
            return false;
        const auto now = Clock::now();
        if (now - eventsRan_ >= kEventInterval) {
            runPendingEvents();
            continue;
        }
        if (now >= deadline)
            return false;
        const auto until = std::min(deadline, eventsRan_ + kEventInterval);
        const int rest = count - have;
        const bool flowing = have > before;
        before = have;
        if (flowing && rest > 1) {
            // A reply is under way: sleep through most of the wire time of the rest
            // rather than wake for every byte. The last byte is left to poll, which wakes
            // as it lands, where a timer would wake a little late.
            std::this_thread::sleep_for(std::min(until - now, (rest - 1) * byteTime()));
        } else if (!block(POLLIN, until)) {
            continue;
        }
        (void)take();
    }
}

void QtSerialLine::delay(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::max(ms, 0), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    eventsRan_ = Clock::now();
}

bool QtSerialLine::setBaudRate(int baud)
{
    if (!port_.setBaudRate(baud))
        return false;
    baud_ = baud;
    return true;
}

bool QtSerialLine::setXonXoff(bool on)
{
    return port_.setFlowControl(on ? QSerialPort::SoftwareControl : QSerialPort::NoFlowControl);
}

} // namespace veltrano::link
