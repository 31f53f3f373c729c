#include "link/port_map.h"

#include "link/qt_serial_line.h"

namespace veltrano::link {

namespace {

bool isComPort(int n)
{
    return n >= kFirstComPort && n <= kLastComPort;
}

} // namespace

std::optional<PortMapping> parsePortMapping(const QString& text, QString* error)
{
    const auto fail = [&](const QString& why) -> std::optional<PortMapping> {
        if (error)
            *error = QStringLiteral("bad port mapping \"%1\": %2").arg(text, why);
        return std::nullopt;
    };
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0)
        return fail(QStringLiteral("expected COMn=PATH"));
    const QString name = text.left(eq);
    const QString path = text.mid(eq + 1);
    if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return fail(QStringLiteral("expected COMn=PATH"));
    const QString digits = name.mid(3);
    bool allDigits = !digits.isEmpty() && digits.size() <= 2;
    for (const QChar c : digits)
        allDigits = allDigits && c >= u'0' && c <= u'9';
    const int n = allDigits ? digits.toInt() : 0;
    if (!isComPort(n))
        return fail(QStringLiteral("the port number must be 1 to 20"));
    if (path.isEmpty())
        return fail(QStringLiteral("the device path is empty"));
    return PortMapping{n, path};
}

void PortMap::setPath(int comPort, const QString& path)
{
    if (isComPort(comPort))
        explicit_[comPort] = path;
}

void PortMap::loadPersistent(const QSettings& settings)
{
    persistent_.clear();
    for (int n = kFirstComPort; n <= kLastComPort; ++n) {
        const QString path = settings.value(QStringLiteral("Ports/COM%1").arg(n)).toString();
        if (!path.isEmpty())
            persistent_[n] = path;
    }
}

QString PortMap::devicePath(int comPort) const
{
    if (!isComPort(comPort))
        return {};
    if (const auto it = explicit_.find(comPort); it != explicit_.end())
        return it->second;
    if (const auto it = persistent_.find(comPort); it != persistent_.end())
        return it->second;
    return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
}

QtLineFactory::QtLineFactory(PortMap map) : map_(std::move(map)) {}

std::unique_ptr<SerialLine> QtLineFactory::open(int comPort, int baud, QString* error)
{
    if (!isComPort(comPort)) {
        if (error)
            *error = QStringLiteral("COM%1: no such port (1 to 20)").arg(comPort);
        return nullptr;
    }
    auto line = std::make_unique<QtSerialLine>();
    QString why;
    if (!line->open(map_.devicePath(comPort), baud, &why)) {
        if (error)
            *error = QStringLiteral("COM%1: %2").arg(comPort).arg(why);
        return nullptr;
    }
    return line;
}

} // namespace veltrano::link
