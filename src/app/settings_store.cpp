/*
 * Reads and writes the user's persistent options through QSettings in the native format and user
 * scope: the automatic-connection flag, the web viewer address and the COM-port paths. Each call
 * opens its own store, so calls share no state, and both writers sync before they return.
 */
#include "app/settings_store.h"

#include "face/face.h"

#include <QSettings>

namespace app {

namespace {

const QString kAutoConnectKey = QStringLiteral("Misc/AutoConnect");
const QString kWebAddressKey = QStringLiteral("Web/Address");
const QString kDefaultWebAddress = QStringLiteral("http://127.0.0.1:8470/");

QSettings openSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, kOrganization, face::kAppTitle);
}

} // namespace

bool readAutoConnect()
{
    // The flag is kept as the text "1" or "0": a missing key reads as "0", and any value other
    // than exactly "1" counts as off.
    return openSettings().value(kAutoConnectKey, QStringLiteral("0")).toString()
           == QLatin1String("1");
}

void writeAutoConnect(bool on)
{
    QSettings settings = openSettings();
    settings.setValue(kAutoConnectKey, on ? QStringLiteral("1") : QStringLiteral("0"));
    settings.sync();
}

QUrl readWebViewerAddress()
{
    const QUrl url(openSettings().value(kWebAddressKey, kDefaultWebAddress).toString());
    // Only a web address: the store is the user's, but a file or program URL here
    // would be opened by the desktop as well.
    const bool web =
        url.isValid()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    // An invalid stored value, or one such as a file URL, falls back to the default rather than
    // failing.
    return web ? url : QUrl(kDefaultWebAddress);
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
    // A failed sync shows in status(), so false means the path may not have reached the store.
    return settings.status() == QSettings::NoError;
}

} // namespace app
