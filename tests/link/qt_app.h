#pragma once
// The serial port needs an application object for its event loop.

#include <QCoreApplication>

namespace linktest {

inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_link";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

} // namespace linktest
