#include "link/qt_serial_line.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace veltrano::link {

QtSerialLine::QtSerialLine()
{
    // An unplugged adapter reports a resource error, a pseudo-terminal whose other side
    // closed a read error (end of file). Either way the line is dead; closing it also
    // stops the port's read notifier from firing again and again.
    QObject::connect(&port_, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError) {
            gone_ = true;
            port_.close();
        }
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
    gone_ = false;
    return true;
}

void QtSerialLine::discardInput()
{
    if (port_.isOpen())
        (void)port_.clear(QSerialPort::Input);
}

void QtSerialLine::discardOutput()
{
    if (port_.isOpen())
        (void)port_.clear(QSerialPort::Output);
}

void QtSerialLine::write(std::span<const std::uint8_t> bytes)
{
    if (!port_.isOpen())
        return;
    port_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    port_.flush();
}

int QtSerialLine::bytesWaiting()
{
    return static_cast<int>(port_.bytesAvailable());
}

std::uint8_t QtSerialLine::readByte()
{
    char c = 0;
    (void)port_.getChar(&c);
    return static_cast<std::uint8_t>(c);
}

bool QtSerialLine::waitForBytes(int count, int timeoutMs)
{
    if (port_.bytesAvailable() >= count)
        return true;
    if (gone_ || !port_.isOpen())
        return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&port_, &QSerialPort::readyRead, &loop, [&] {
        if (port_.bytesAvailable() >= count)
            loop.quit();
    });
    QObject::connect(&port_, &QSerialPort::errorOccurred, &loop, [&] {
        if (gone_)
            loop.quit();
    });
    timer.start(std::max(timeoutMs, 0));
    loop.exec();
    return port_.bytesAvailable() >= count;
}

void QtSerialLine::delay(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::max(ms, 0), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool QtSerialLine::setBaudRate(int baud)
{
    return port_.setBaudRate(baud);
}

bool QtSerialLine::setXonXoff(bool on)
{
    return port_.setFlowControl(on ? QSerialPort::SoftwareControl : QSerialPort::NoFlowControl);
}

} // namespace veltrano::link
