#pragma once
// What the program logs while a piece of work runs.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <mutex>

namespace testsupport {

// Every message logged while `work` runs, from any thread.
inline QStringList logged(const std::function<void()>& work)
{
    static std::mutex mutex;
    static QStringList messages;
    {
        const std::lock_guard lock(mutex);
        messages.clear();
    }
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            const std::lock_guard lock(mutex);
            messages << text;
        });
    work();
    qInstallMessageHandler(previous);
    const std::lock_guard lock(mutex);
    return messages;
}

} // namespace testsupport
