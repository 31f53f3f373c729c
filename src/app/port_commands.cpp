#include "app/port_commands.h"

#include "app/options.h"
#include "app/preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>
#include <cstdio>

namespace {
namespace link = veltrano::link;
}

namespace app {

namespace {

const QString kList = QStringLiteral("--list-ports");
const QString kSet = QStringLiteral("--set-port");
const QString kUnset = QStringLiteral("--unset-port");
const QString kStableDir = QStringLiteral("/dev/serial/by-id");

// The file a path leads to through links; the path itself when it leads nowhere.
QString target(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

void print(std::FILE* to, const QString& line)
{
    std::fputs(line.toUtf8().append('\n').constData(), to);
}

int usageError(const QString& why)
{
    print(stderr, QStringLiteral("veltrano-server: %1\n%2").arg(why, usageText()));
    return kExitUsage;
}

// Rows as columns padded to their widest cell.
QStringList table(const std::vector<QStringList>& rows)
{
    std::vector<qsizetype> widths;
    for (const QStringList& row : rows) {
        widths.resize(std::max(widths.size(), static_cast<std::size_t>(row.size())));
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    QStringList lines;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        lines << line;
    }
    return lines;
}

QString orDash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// One change of the persistent map; an empty path removes the mapping.
struct Change {
    int comPort = 0;
    QString path;
};

} // namespace

std::vector<SerialDevice> serialDevices()
{
    std::map<QString, QString> stableNames; // device → its link under /dev/serial/by-id
    const QFileInfoList links =
        QDir(kStableDir)
            .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links)
        stableNames.emplace(target(link.absoluteFilePath()), link.absoluteFilePath());
    std::vector<SerialDevice> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString path = info.systemLocation();
        const auto stable = stableNames.find(target(path));
        devices.push_back({path, stable == stableNames.end() ? QString() : stable->second,
                           info.description(), info.manufacturer(), info.serialNumber()});
    }
    return devices;
}

QStringList portListing(const std::vector<SerialDevice>& devices,
                        const std::map<int, QString>& persistent)
{
    link::PortMap map;
    for (const auto& [comPort, path] : persistent)
        map.setPath(comPort, path);
    std::vector<QStringList> rows{
        {"DEVICE", "STABLE PATH", "DESCRIPTION", "MAKER", "SERIAL NUMBER", "PORT"}};
    for (const SerialDevice& d : devices) {
        QStringList ports;
        for (int n = link::kFirstComPort; n <= link::kLastComPort; ++n) {
            if (target(map.devicePath(n)) == target(d.path))
                ports << QStringLiteral("COM%1").arg(n);
        }
        rows.push_back({d.path, orDash(d.stablePath), orDash(d.description), orDash(d.maker),
                        orDash(d.serialNumber), orDash(ports.join(u' '))});
    }
    QStringList lines = table(rows);
    lines << QString();
    if (persistent.empty())
        lines << QStringLiteral("No persistent port mappings.");
    for (const auto& [comPort, path] : persistent) {
        const bool present = QFileInfo::exists(path);
        lines << QStringLiteral("COM%1=%2%3")
                     .arg(comPort)
                     .arg(path, present ? QString() : QStringLiteral("  (not present)"));
    }
    return lines;
}

QString portCommandsUsage()
{
    return QStringLiteral("       veltrano-server --list-ports\n"
                          "       veltrano-server (--set-port COMn=PATH | --unset-port COMn) ...");
}

std::optional<int> runPortCommands(const QStringList& args)
{
    const bool any = std::any_of(args.begin(), args.end(), [](const QString& a) {
        return a == kList || a == kSet || a == kUnset;
    });
    if (!any || args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h")))
        return std::nullopt;

    bool list = false;
    std::vector<Change> changes;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == kList) {
            list = true;
            continue;
        }
        if (arg != kSet && arg != kUnset)
            return usageError(QStringLiteral("%1 does not go with the port commands").arg(arg));
        if (i + 1 >= args.size())
            return usageError(
                QStringLiteral("%1 needs %2")
                    .arg(arg, arg == kSet ? QStringLiteral("COMn=PATH") : QStringLiteral("COMn")));
        QString why;
        if (arg == kSet) {
            const auto mapping = link::parsePortMapping(args[++i], &why);
            if (!mapping)
                return usageError(why);
            changes.push_back({mapping->comPort, mapping->path});
        } else {
            const auto comPort = link::parseComPort(args[++i], &why);
            if (!comPort)
                return usageError(why);
            changes.push_back({*comPort, {}});
        }
    }
    if (list && !changes.empty())
        return usageError(QStringLiteral("--list-ports goes alone"));

    if (list) {
        for (const QString& line : portListing(serialDevices(), readPersistentPorts()))
            print(stdout, line);
        return kExitDone;
    }
    for (const Change& change : changes) {
        if (!writePersistentPort(change.comPort, change.path)) {
            print(stderr, QStringLiteral("veltrano-server: the preferences cannot be written"));
            return kExitRefused;
        }
        if (change.path.isEmpty()) {
            print(stdout, QStringLiteral("COM%1 unmapped").arg(change.comPort));
            continue;
        }
        print(stdout, QStringLiteral("COM%1=%2").arg(change.comPort).arg(change.path));
        // A USB adapter may come back under another ttyUSB number; its link does not.
        for (const SerialDevice& d : serialDevices()) {
            if (!d.stablePath.isEmpty() && d.stablePath != change.path
                && target(d.path) == target(change.path))
                print(stderr, QStringLiteral("note: the stable name of %1 is %2")
                                  .arg(change.path, d.stablePath));
        }
    }
    return kExitDone;
}

} // namespace app
