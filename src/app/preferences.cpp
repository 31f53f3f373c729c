#include "app/preferences.h"

#include "face/face.h"

#include <QSettings>

namespace app {

namespace {

const QString kAutoConnectKey = QStringLiteral("Misc/AutoConnect");
const QString kWebAddressKey = QStringLiteral("Web/Address");
const QString kDefaultWebAddress = QStringLiteral("http://127.0.0.1:8470/");

QSettings openPreferences()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, kOrganization, face::kAppTitle);
}

} // namespace

bool readAutoConnect()
{
    return openPreferences().value(kAutoConnectKey, QStringLiteral("0")).toString()
           == QLatin1String("1");
}

void writeAutoConnect(bool on)
{
    QSettings preferences = openPreferences();
    preferences.setValue(kAutoConnectKey, on ? QStringLiteral("1") : QStringLiteral("0"));
    preferences.sync();
}

QUrl readWebViewerAddress()
{
    const QUrl url(openPreferences().value(kWebAddressKey, kDefaultWebAddress).toString());
    // Only a web address: the preferences are the user's, but a file or program URL here
    // would be opened by the desktop as well.
    const bool web =
        url.isValid()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    return web ? url : QUrl(kDefaultWebAddress);
}

void loadPersistentPorts(link::PortMap& map)
{
    map.loadPersistent(openPreferences());
}

std::map<int, QString> readPersistentPorts()
{
    return link::persistentPorts(openPreferences());
}

bool writePersistentPort(int comPort, const QString& path)
{
    QSettings preferences = openPreferences();
    link::setPersistentPort(preferences, comPort, path);
    preferences.sync();
    return preferences.status() == QSettings::NoError;
}

} // namespace app
