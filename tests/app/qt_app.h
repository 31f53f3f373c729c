#pragma once
// Timers, socket notifiers and QSettings want an application object.

#include <QCoreApplication>

namespace apptest {

inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

} // namespace apptest
