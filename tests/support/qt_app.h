#pragma once
// Timers, socket notifiers and QSettings want an application object.

#include <QCoreApplication>

namespace testsupport {

inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "veltrano_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals may already be gone.
    new QCoreApplication(argc, argv);
}

// As the first base of a fixture: the application exists before any member.
struct WithApplication {
    WithApplication() { ensureApplication(); }
};

} // namespace testsupport
