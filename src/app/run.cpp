#include "app/run.h"

#include "app/headless_face.h"
#include "app/preferences.h"
#include "app/qt_timers.h"
#include "app/queue_wakeups.h"
#include "app/settings_command.h"
#include "app/signals.h"
#include "app/startup.h"
#include "ui/mainfrm.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>
#include <functional>
#include <map>

namespace {
namespace link = veltrano::link;
}

namespace app {

namespace {

// Lines of the program itself, beside those of the face.
void printLine(const QString& text)
{
    std::fputs(QStringLiteral("veltrano-server: %1\n").arg(text).toUtf8().constData(), stderr);
}

// Before the event loop runs (a quit during the start-up's first cycle) there is
// nothing to leave: the caller reads the face's exit status instead.
void leaveEventLoop(int exitCode)
{
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(exitCode);
}

QString dataDirOf(const Options& options)
{
    if (!options.dataDir.isEmpty())
        return options.dataDir;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

link::PortMap portMapOf(const Options& options)
{
    link::PortMap map;
    loadPersistentPorts(map);
    for (const link::PortMapping& mapping : options.ports)
        map.setPath(mapping.comPort, mapping.path);
    return map;
}

// SIGINT and SIGTERM are watched from the start; one that comes before the engine
// exists is acted on as soon as it does.
class PendingSignal {
  public:
    explicit PendingSignal(std::function<void()> act)
        : act_(std::move(act)), watcher_([this](int) { fire(); })
    {
    }
    void arm()
    {
        armed_ = true;
        if (pending_)
            fire();
    }

  private:
    void fire()
    {
        pending_ = !armed_;
        if (armed_)
            act_();
    }

    std::function<void()> act_;
    TerminationSignals watcher_;
    bool armed_ = false;
    bool pending_ = false;
};

// What the service runs on, for its start-up and shutdown lines: an operator reading
// the journal sees at once which folder, database and devices are in use.
QString serviceSummary(const QString& dataDir, Server& server, const link::PortMap& ports)
{
    std::map<int, QString> used;
    for (const face::UnitRow& unit : server.board().rows())
        used.emplace(unit.commPort, ports.devicePath(unit.commPort));
    QStringList shown;
    for (const auto& [comPort, path] : used)
        shown << QStringLiteral("COM%1=%2").arg(comPort).arg(path);
    const QDir folder(dataDir);
    const store::Database& db = server.database();
    return QStringLiteral("data folder %1, database %2, ports %3")
        .arg(folder.absolutePath(),
             db.backend() == store::Backend::File
                 ? folder.absoluteFilePath(QString::fromLatin1(store::kDatabaseFile))
                 : QStringLiteral("PostgreSQL ") + db.path(),
             shown.join(QLatin1String(" ")));
}

int statusOf(StartupStatus status)
{
    return status == StartupStatus::AlreadyRunning ? kExitDone : kExitRefused;
}

} // namespace

void setApplicationNames()
{
    QCoreApplication::setOrganizationName(kOrganization);
    QCoreApplication::setApplicationName(face::kAppTitle);
}

StartupHooks attachWindow(ui::Mainfrm& window)
{
    QObject::connect(&window, &ui::Mainfrm::autoConnectChanged, &window, &writeAutoConnect);
    QObject::connect(&window, &ui::Mainfrm::webViewerRequested, &window, [&window] {
        const QUrl address = readWebViewerAddress();
        if (!QDesktopServices::openUrl(address))
            window.message(face::kAppTitle,
                           QStringLiteral("Ανοίξτε στον φυλλομετρητή τη διεύθυνση %1 (πρέπει να "
                                          "εκτελείται το veltrano-web).")
                               .arg(address.toString()),
                           face::Icon::Information);
    });
    StartupHooks hooks;
    hooks.showAutoConnect = [&window](bool on) { window.setAutoConnectChecked(on); };
    hooks.showWindow = [&window] { window.show(); };
    return hooks;
}

int runWindow(const Options& options)
{
    // The program ends only through the engine's exit decision.
    QApplication::setQuitOnLastWindowClosed(false);
    link::QtLineFactory lines(portMapOf(options));
    link::SystemClock clock;
    QtTimers timers;
    ui::Mainfrm window;
    QObject::connect(&window, &ui::Mainfrm::quitRequested, &window, &leaveEventLoop);
    // The system asking the program to end is a close that asks nothing.
    PendingSignal termination([&window] { window.close(); });

    Startup started = startServer(dataDirOf(options), {window, timers, lines, clock},
                                  attachWindow(window), options.database);
    if (started.status != StartupStatus::Running)
        return statusOf(started.status);

    schedule::Engine& engine = started.server->engine();
    const auto wakeups = listenToQueues(options.database, engine);
    timers.setHandler(
        [&engine](schedule::TimerId id, int schedule) { engine.onTimer(id, schedule); });
    window.setEngine(&engine);
    window.setDetection(&started.server->detection());
    window.setSettings(&started.server->settings());
    termination.arm();
    if (!window.exitStatus())
        autoConnect(*started.server);
    if (const auto status = window.exitStatus())
        return *status;
    return QApplication::exec();
}

int runHeadlessConnect(const Options& options)
{
    link::QtLineFactory lines(portMapOf(options));
    link::SystemClock clock;
    QtTimers timers;
    HeadlessFace face;
    face.setQuitHandler(&leaveEventLoop);
    schedule::Engine* engine = nullptr;
    // Taken as a confirmed disconnect: the running cycle finishes, then the stop sequence.
    PendingSignal termination([&engine] { engine->requestStopAndExit(); });

    Startup started =
        startServer(dataDirOf(options), {face, timers, lines, clock}, {}, options.database);
    if (started.status != StartupStatus::Running)
        return statusOf(started.status);
    if (!started.server->connectAllowed()) {
        printLine(QStringLiteral("start-up does not allow connecting (no unit in use, or a "
                                 "unit without the input rows of its model)"));
        return kExitRefused;
    }

    engine = &started.server->engine();
    const auto wakeups = listenToQueues(options.database, *engine);
    timers.setHandler(
        [engine](schedule::TimerId id, int schedule) { engine->onTimer(id, schedule); });
    if (options.cycles > 0)
        engine->setCycleLimit(options.cycles);
    const QString summary = serviceSummary(dataDirOf(options), *started.server, lines.portMap());
    printLine(QStringLiteral("started: ") + summary);
    termination.arm();
    if (!face.exitStatus())
        engine->connect();
    const int status = face.exitStatus() ? *face.exitStatus() : QCoreApplication::exec();
    printLine(QStringLiteral("stopped with exit status %1: %2").arg(status).arg(summary));
    return status;
}

namespace {

// A headless run of one piece of work on the started server. SIGINT and SIGTERM ask
// the engine to stop at its next safe point; the program's end is the work's status.
// Without the work (start-up refused, another copy running, a signal first) the
// start-up's status.
int runHeadlessOnce(const Options& options,
                    const std::function<int(Server& server, HeadlessFace& face)>& work)
{
    link::QtLineFactory lines(portMapOf(options));
    link::SystemClock clock;
    QtTimers timers;
    HeadlessFace face;
    schedule::Engine* engine = nullptr;
    PendingSignal termination([&engine] { engine->requestStopAndExit(); });

    Startup started =
        startServer(dataDirOf(options), {face, timers, lines, clock}, {}, options.database);
    if (started.status != StartupStatus::Running)
        return statusOf(started.status);
    engine = &started.server->engine();
    termination.arm();
    if (const auto status = face.exitStatus())
        return *status;
    return work(*started.server, face);
}

} // namespace

int runHeadlessSearch(const Options& options)
{
    // A signal is taken as the cancel button and a close request: the search stops
    // after its current attempt, writes nothing, and the program ends.
    return runHeadlessOnce(options, [](Server& server, HeadlessFace& face) {
        const detect::Outcome outcome = server.detection().search();
        if (const auto status = face.exitStatus())
            return *status;
        return outcome == detect::Outcome::RegistrationFailed ? kExitRefused : kExitDone;
    });
}

int runHeadlessSettings(const Options& options)
{
    // A signal ends the procedure at its next safe point; a write in progress finishes.
    bool ran = false;
    const int status = runHeadlessOnce(options, [&](Server& server, HeadlessFace& face) {
        ran = true;
        return runSettingsCommand(options, server.settings(), face, &printLine);
    });
    if (ran || status != kExitDone)
        return status;
    printLine(QStringLiteral("nothing done: another copy of the server uses this data folder, "
                             "or the program was asked to end"));
    return kExitRefused;
}

} // namespace app
