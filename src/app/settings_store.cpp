#include "app/settings_store.h"

#include "face/face.h"

#include <QSettings>

namespace app {

namespace {

const QString kAutoConnectKey = QStringLiteral("Misc/AutoConnect");

QSettings openSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, kOrganization, face::kAppTitle);
}

} // namespace

bool readAutoConnect()
{
    return openSettings().value(kAutoConnectKey, QStringLiteral("0")).toString()
           == QLatin1String("1");
}

void writeAutoConnect(bool on)
{
    QSettings settings = openSettings();
    settings.setValue(kAutoConnectKey, on ? QStringLiteral("1") : QStringLiteral("0"));
    settings.sync();
}

void loadPersistentPorts(link::PortMap& map)
{
    map.loadPersistent(openSettings());
}

std::map<int, QString> readPersistentPorts()
{
    return link::persistentPorts(openSettings());
}

bool writePersistentPort(int comPort, const QString& path)
{
    QSettings settings = openSettings();
    link::setPersistentPort(settings, comPort, path);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace app
