#pragma once
// A server process that keeps its preferences and default data folder in a home of its
// own, so that tests never touch the user's.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace testsupport {

inline void usePrivateHome(QProcess& process, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
}

} // namespace testsupport
