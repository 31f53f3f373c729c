// veltrano-web: the browser terminal of the server's database.

#include "face/face.h"
#include "web/local_time.h"
#include "web/web_options.h"
#include "web/web_server.h"

#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimeZone>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>
#include <variant>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

void printLine(const QString& text)
{
    std::fputs(QStringLiteral("veltrano-web: %1\n").arg(text).toUtf8().constData(), stderr);
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const auto parsed = web::parseWebOptions(args);
    if (const auto* error = std::get_if<web::WebUsageError>(&parsed)) {
        printLine(error->message + u'\n' + web::webUsageText());
        return kExitUsage;
    }
    const web::WebOptions& options = std::get<web::WebOptions>(parsed);
    if (options.help) {
        std::puts(web::webUsageText().toUtf8().constData());
        return kExitDone;
    }
    if (options.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("veltrano.*.debug=true"));

    // SIGINT and SIGTERM go to one thread that ends the server: blocked here, before
    // any other thread exists, so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A browser that goes away mid-answer must not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    // Reports are drawn as PDF with Qt's fonts, which need a GUI application; the
    // program never shows a window, so it needs no display either.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // The same names as the server's, so that the default data folder is the same.
    QCoreApplication::setOrganizationName(QStringLiteral("VELTRANO"));
    QCoreApplication::setApplicationName(face::kAppTitle);

    web::WebConfig config;
    QString summary;
    if (options.database.isEmpty()) {
        const QString dataDir =
            options.dataDir.isEmpty()
                ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                : options.dataDir;
        config.database = {store::Backend::File,
                           QDir(dataDir).absoluteFilePath(QLatin1String(store::kDatabaseFile))};
        summary = QStringLiteral("data folder %1, database %2")
                      .arg(QDir(dataDir).absolutePath(), config.database.location);
    } else {
        config.database = {store::Backend::Postgres, options.database};
        summary = QStringLiteral("database %1").arg(options.database);
    }
    config.siteName =
        options.siteName.isEmpty() ? QSysInfo::machineHostName() : options.siteName.trimmed();
    config.host = options.host;
    config.port = options.port;

    std::unique_ptr<web::WebServer> server;
    try {
        server = std::make_unique<web::WebServer>(
            config, options.timeZone.isEmpty()
                        ? web::SiteZone::system()
                        : web::SiteZone(QTimeZone(options.timeZone.toLatin1())));
    } catch (const store::StoreError& e) {
        printLine(QString::fromUtf8(e.what()));
        return kExitRefused;
    }
    QString error;
    if (!server->bind(&error)) {
        printLine(error);
        return kExitRefused;
    }
    const QString host = config.host.contains(u':') ? u'[' + config.host + u']' : config.host;
    const QString address = QStringLiteral("http://%1:%2/").arg(host).arg(server->port());
    summary += QStringLiteral(", address %1").arg(address);
    printLine(QStringLiteral("started: ") + summary);
    std::printf("%s\n", address.toUtf8().constData());
    std::fflush(stdout);

    // A stop that comes while the server is still starting to listen would be lost:
    // it is repeated until run() has returned.
    std::atomic<bool> ended{false};
    std::thread stopper([&server, &stopSignals, &ended] {
        int signalNumber = 0;
        sigwait(&stopSignals, &signalNumber);
        while (!ended) {
            server->stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    server->run();
    ended = true;
    // The stopper still waits when run() ended for another reason: wake it.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    printLine(QStringLiteral("stopped with exit status 0: ") + summary);
    return kExitDone;
}
