// The command line of veltrano-web: what it takes, what it refuses (an address that
// other computers reach above all), and the program's exit statuses.

#include "web/web_options.h"

#include "support/gui_app.h"
#include "support/test_database.h"
#include "web_test_support.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace web {
namespace {

const QString kProgram = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-web");

struct Accepted {
    QStringList args;
    QString host = QStringLiteral("127.0.0.1");
    int port = kDefaultPort;
    QString dataDir = {};
    QString database = {};
    QString timeZone = {};
    bool help = false;
    bool verbose = false;
};

TEST(WebOptions, TakesLoopbackAddressesAFolderOrADatabaseAndAZone)
{
    const std::vector<Accepted> cases = {
        {{}},
        {{"--listen", "127.0.0.1:8470"}},
        {{"--listen", "[::1]:0"}, "::1", 0},
        {{"--listen", "localhost:1"}, "localhost", 1},
        {{"--listen", "127.3.2.1:65535"}, "127.3.2.1", 65535},
        {{"--listen", ":9000"}, "127.0.0.1", 9000},
        {{"--data-dir", "/srv/vt"}, "127.0.0.1", kDefaultPort, "/srv/vt"},
        {{"--database", "postgresql://vt@db.example/vt"},
         "127.0.0.1",
         kDefaultPort,
         {},
         "postgresql://vt@db.example/vt"},
        {{"--time-zone", "Europe/Athens", "--verbose"},
         "127.0.0.1",
         kDefaultPort,
         {},
         {},
         "Europe/Athens",
         false,
         true},
        {{"--help"}, "127.0.0.1", kDefaultPort, {}, {}, {}, true},
        {{"--listen", "[::1]:8080", "-h"}, "::1", 8080, {}, {}, {}, true},
    };
    const auto named = parseWebOptions({"--site", QStringLiteral("Ψυκτικός θάλαμος <Β>")});
    ASSERT_TRUE(std::holds_alternative<WebOptions>(named));
    EXPECT_EQ(std::get<WebOptions>(named).siteName, QStringLiteral("Ψυκτικός θάλαμος <Β>"));
    for (const Accepted& c : cases) {
        const auto parsed = parseWebOptions(c.args);
        const QString line = c.args.join(u' ');
        ASSERT_TRUE(std::holds_alternative<WebOptions>(parsed))
            << line << ": " << std::get<WebUsageError>(parsed).message;
        const WebOptions& o = std::get<WebOptions>(parsed);
        EXPECT_EQ(o.host, c.host) << line;
        EXPECT_EQ(o.port, c.port) << line;
        EXPECT_EQ(o.dataDir, c.dataDir) << line;
        EXPECT_EQ(o.database, c.database) << line;
        EXPECT_EQ(o.timeZone, c.timeZone) << line;
        EXPECT_EQ(o.help, c.help) << line;
        EXPECT_EQ(o.verbose, c.verbose) << line;
    }
}

TEST(WebOptions, RefusesAddressesOthersReachBadPortsAndContradictions)
{
    const std::vector<QStringList> cases = {
        {"--listen", "0.0.0.0:80"},
        {"--listen", "192.168.1.5:80"},
        {"--listen", "[::]:80"},
        {"--listen", "[::ffff:192.168.1.5]:80"},
        {"--listen", "example.com:80"},
        {"--listen", "localhost.example.com:80"},
        {"--listen", "127.0.0.1:65536"},
        {"--listen", "127.0.0.1:-1"},
        {"--listen", "127.0.0.1:"},
        {"--listen", "127.0.0.1:http"},
        {"--listen", "127.0.0.1"},
        {"--listen", "::1:80"},
        {"--listen"},
        {"--data-dir", "/srv/vt", "--database", "postgresql://vt@localhost/vt"},
        {"--database", "postgresql://vt@localhost/vt", "--data-dir", "/srv/vt"},
        {"--data-dir"},
        {"--data-dir", ""},
        {"--database", "postgresql://vt:secret@localhost/vt"},
        {"--database"},
        {"--time-zone", "Mars/Olympus_Mons"},
        {"--time-zone"},
        {"--site"},
        {"--site", "  "},
        {"--site", QString(kLongestSiteName + 1, u'x')},
        {"--port", "8470"},
        {"serve"},
    };
    for (const QStringList& args : cases) {
        const auto parsed = parseWebOptions(args);
        ASSERT_TRUE(std::holds_alternative<WebUsageError>(parsed)) << args.join(u' ');
        EXPECT_FALSE(std::get<WebUsageError>(parsed).message.isEmpty()) << args.join(u' ');
    }
}

TEST(WebOptions, LoopbackIsThisComputerOnly)
{
    for (const char* host : {"127.0.0.1", "127.255.0.9", "::1", "localhost", "0:0:0:0:0:0:0:1"})
        EXPECT_TRUE(isLoopback(QString::fromLatin1(host))) << host;
    for (const char* host : {"0.0.0.0", "::", "128.0.0.1", "10.0.0.1", "::ffff:127.0.0.1",
                             "LOCALHOST.", "", "127.0.0.1 ", "1.127.0.0"})
        EXPECT_FALSE(isLoopback(QString::fromLatin1(host))) << host;
}

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

Outcome run(const QStringList& args)
{
    testsupport::ensureGuiApplication();
    QProcess p;
    p.start(kProgram, args);
    Outcome r;
    if (!p.waitForStarted(5000) || !p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = QStringLiteral("did not end: ") + p.errorString();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST(WebProgram, HelpEndsWithZeroAndBadUsageWithTwo)
{
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_TRUE(help.out.contains(QLatin1String("--listen"))) << help.out;

    for (const QStringList& args : {QStringList{"--bogus"}, QStringList{"--listen", "0.0.0.0:8470"},
                                    QStringList{"--data-dir", "/tmp", "--database", "dbname=vt"}}) {
        const Outcome bad = run(args);
        EXPECT_EQ(bad.status, 2) << args.join(u' ') << ": " << bad.err;
        EXPECT_TRUE(bad.err.contains(QLatin1String("usage:"))) << bad.err;
        EXPECT_TRUE(bad.out.isEmpty()) << bad.out;
    }
}

TEST(WebProgram, AFolderWithoutADatabaseIsRefusedAndLeftAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("none"));
    for (const QString& folder : {dir.path(), missing}) {
        const Outcome r = run({"--data-dir", folder, "--listen", "127.0.0.1:0"});
        EXPECT_EQ(r.status, 1) << folder << ": " << r.err;
        EXPECT_TRUE(r.err.contains(QLatin1String("there is no database"))) << r.err;
        EXPECT_TRUE(r.err.contains(QDir(folder).filePath(QStringLiteral("vtdb.db")))) << r.err;
        EXPECT_TRUE(r.out.isEmpty()) << "no address printed: " << r.out;
    }
    EXPECT_TRUE(QDir(dir.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty())
        << QDir(dir.path())
               .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
               .join(u' ');
}

TEST(WebProgram, AnEmptyDatabaseFileIsRefusedAndLeftEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile empty(dir.filePath(QStringLiteral("vtdb.db")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const Outcome r = run({"--data-dir", dir.path(), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.err.contains(QLatin1String("there is no database"))) << r.err;
    EXPECT_EQ(QFileInfo(empty).size(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("vtdb.db")});
}

TEST(WebProgram, ServesTheDatabaseAndEndsWithZeroOnSigtermEvenWhileStarting)
{
    testsupport::ensureGuiApplication();
    testsupport::TestDatabase t;
    const QStringList database = t.schema ? QStringList{"--database", t.schema->conninfo()}
                                          : QStringList{"--data-dir", t.dir.path()};
    // The first run is asked for a page; the others are stopped as soon as they print
    // their address, while they may still be starting to listen.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QProcess p;
        p.start(kProgram,
                database + QStringList{"--listen", "127.0.0.1:0", "--time-zone", "Europe/Athens"});
        ASSERT_TRUE(p.waitForStarted(5000)) << p.errorString();
        while (!p.canReadLine() && p.waitForReadyRead(10000)) {
        }
        const QString address = QString::fromUtf8(p.readLine()).trimmed();
        ASSERT_TRUE(address.startsWith(QLatin1String("http://127.0.0.1:")))
            << address << p.readAllStandardError().toStdString();
        if (round == 0) {
            httplib::Client client(address.chopped(1).toStdString());
            const httplib::Result r = client.Get("/api/overview");
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 200) << r->body;
            EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(r->body))
                          .object()
                          .value("timeZone")
                          .toString(),
                      QStringLiteral("Europe/Athens"));
        }
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        const bool ended = p.waitForFinished(10000);
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "still running after SIGTERM";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
}

} // namespace
} // namespace web
