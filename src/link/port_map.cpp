#include "link/port_map.h"

#include "link/qt_serial_line.h"

namespace veltrano::link {

namespace {

bool isComPort(int n)
{
    return n >= kFirstComPort && n <= kLastComPort;
}

} // namespace

std::optional<int> parseComPort(const QString& name, QString* error)
{
    const QString digits = name.mid(3);
    bool allDigits = name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && !digits.isEmpty()
                     && digits.size() <= 2;
    for (const QChar c : digits)
        allDigits = allDigits && c >= u'0' && c <= u'9';
    const int n = allDigits ? digits.toInt() : 0;
    if (isComPort(n))
        return n;
    if (error)
        *error = QStringLiteral("\"%1\" is not a port: COM1 to COM20").arg(name);
    return std::nullopt;
}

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
    const auto n = parseComPort(name);
    if (!n)
        return fail(QStringLiteral("the port number must be 1 to 20"));
    if (path.isEmpty())
        return fail(QStringLiteral("the device path is empty"));
    return PortMapping{*n, path};
}

std::map<int, QString> persistentPorts(const QSettings& settings)
{
    std::map<int, QString> ports;
    for (int n = kFirstComPort; n <= kLastComPort; ++n) {
        const QString path = settings.value(QStringLiteral("Ports/COM%1").arg(n)).toString();
        if (!path.isEmpty())
            ports[n] = path;
    }
    return ports;
}

void setPersistentPort(QSettings& settings, int comPort, const QString& path)
{
    const QString key = QStringLiteral("Ports/COM%1").arg(comPort);
    if (path.isEmpty())
        settings.remove(key);
    else
        settings.setValue(key, path);
}

void PortMap::setPath(int comPort, const QString& path)
{
    if (isComPort(comPort))
        explicit_[comPort] = path;
}

void PortMap::loadPersistent(const QSettings& settings)
{
    persistent_ = persistentPorts(settings);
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
