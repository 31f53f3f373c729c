#pragma once
// Fonts and the drawing of documents want a GUI application; tests have no display, so
// it runs on the offscreen platform. A program's tests that need one ask for it before
// anything asks for a plain application.

#include <QGuiApplication>

namespace testsupport {

inline void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "veltrano_test";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit Qt's own globals may already be gone.
    new QGuiApplication(argc, argv);
}

} // namespace testsupport
