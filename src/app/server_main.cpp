// veltrano-server: the monitoring server, with its window or headless.

#include "app/options.h"
#include "app/port_commands.h"
#include "app/run.h"
#include "ui/standard_buttons.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <variant>

namespace {

void printUsageError(const QString& text)
{
    std::fputs(QStringLiteral("veltrano-server: %1\n%2\n")
                   .arg(text, app::usageText())
                   .toUtf8()
                   .constData(),
               stderr);
}

} // namespace

int main(int argc, char* argv[])
{
    // The mode decides which application object is made, so the arguments are
    // read before Qt sees them.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (const auto status = app::runPortCommands(args))
        return *status;
    const auto parsed = app::parseOptions(args);
    if (const auto* error = std::get_if<app::UsageError>(&parsed)) {
        printUsageError(error->message);
        return app::kExitUsage;
    }
    const app::Options& options = std::get<app::Options>(parsed);
    // Every layer logs under "veltrano.<folder>", debug off unless asked for.
    if (options.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("veltrano.*.debug=true"));

    switch (options.mode) {
    case app::Mode::Help:
        std::puts(app::usageText().toUtf8().constData());
        return app::kExitDone;
    case app::Mode::HeadlessSearch: {
        QCoreApplication application(argc, argv);
        app::setApplicationNames();
        return app::runHeadlessSearch(options);
    }
    case app::Mode::HeadlessConnect: {
        QCoreApplication application(argc, argv);
        app::setApplicationNames();
        return app::runHeadlessConnect(options);
    }
    case app::Mode::SettingsRead:
    case app::Mode::SettingsWrite: {
        QCoreApplication application(argc, argv);
        app::setApplicationNames();
        return app::runHeadlessSettings(options);
    }
    case app::Mode::Window:
        break;
    }
    QApplication application(argc, argv);
    app::setApplicationNames();
    ui::installGreekStandardButtons(application);
    return app::runWindow(options);
}
