#pragma once
// Which database the tests run on: the encrypted file, or, with
// VELTRANO_TEST_BACKEND=postgresql, a schema of their own in the throwaway PostgreSQL
// cluster that ./test.sh starts (VELTRANO_TEST_POSTGRES: its connection string).
// Tests that stop or restart the database server start a cluster of their own
// (VELTRANO_TEST_PGCTL: the script that ./test.sh uses).

#include "store/database.h"
#include "support/wait.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <stdexcept>
#include <string>
#include <utility>

namespace testsupport {

inline bool onPostgres()
{
    return qgetenv("VELTRANO_TEST_BACKEND") == "postgresql";
}

inline QString postgresCluster()
{
    const QString conninfo = qEnvironmentVariable("VELTRANO_TEST_POSTGRES");
    if (conninfo.isEmpty())
        throw std::runtime_error("VELTRANO_TEST_POSTGRES is not set: run the tests with ./test.sh, "
                                 "which starts a PostgreSQL cluster for them");
    return conninfo;
}

// Ends a connection's session on the database server, as a restart of the server or a
// lost network would, and waits until it is gone, so that nothing sent afterwards
// reaches it.
inline void endSession(store::Database& victim)
{
    const std::int64_t pid = victim.scalar("SELECT pg_backend_pid()");
    store::Database admin = store::Database::connect(postgresCluster());
    store::Statement end = admin.prepare("SELECT pg_terminate_backend(?, ?)");
    if (!end.bind(1, pid).bind(2, kWaitDeadlineMs).step() || end.integer(0) != 1)
        throw std::runtime_error("the session did not end");
}

// A cluster's connection string, a URL or keywords, with the search path `schema` added
// and, when `user` is given, that login role instead of the string's own.
inline QString inSchema(const QString& cluster, const QString& schema, const QString& user = {})
{
    if (!cluster.startsWith(QLatin1String("postgresql://"))
        && !cluster.startsWith(QLatin1String("postgres://"))) {
        QString conninfo = cluster + QStringLiteral(" options='-c search_path=%1'").arg(schema);
        // A keyword given twice takes its last value.
        return user.isEmpty() ? conninfo : conninfo + QStringLiteral(" user=") + user;
    }
    const QChar separator = cluster.contains(QLatin1Char('?')) ? u'&' : u'?';
    QString conninfo = cluster + separator + QStringLiteral("options=-c%20search_path%3D") + schema;
    return user.isEmpty() ? conninfo : conninfo + QStringLiteral("&user=") + user;
}

// A schema of its own for one test, dropped with everything in it at the end. The
// tables of the server and of the terminals' connections land in it through the
// search path of the connection string. `cluster`: the connection string of the
// cluster that holds it.
class TestSchema {
  public:
    explicit TestSchema(QString cluster = postgresCluster())
        : cluster_(std::move(cluster)), name_(uniqueName())
    {
        store::Database admin = store::Database::connect(cluster_);
        admin.exec(QByteArray("CREATE SCHEMA ").append(name_.toLatin1()).constData());
    }
    TestSchema(const TestSchema&) = delete;
    TestSchema& operator=(const TestSchema&) = delete;
    ~TestSchema()
    {
        try {
            store::Database admin = store::Database::connect(cluster_);
            admin.exec(
                QByteArray("DROP SCHEMA ").append(name_.toLatin1()).append(" CASCADE").constData());
        } catch (const store::StoreError&) {
            // The cluster goes with the run; a schema left behind harms no other test.
        }
    }

    [[nodiscard]] const QString& name() const { return name_; }
    // The cluster's connection string with the search path added.
    [[nodiscard]] QString conninfo() const { return inSchema(cluster_, name_); }
    [[nodiscard]] store::Database connect() const { return store::Database::connect(conninfo()); }

  private:
    static QString uniqueName()
    {
        static QAtomicInt next;
        return QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(next++);
    }

    QString cluster_;
    QString name_;
};

// A throwaway cluster of one test's own, for a test that restarts the database server
// (others use the shared cluster meanwhile); stopped and removed at the end.
class PrivateCluster {
  public:
    PrivateCluster()
    {
        // The socket lives in the folder and its path must fit in 107 bytes, so the
        // folder is a short one under /tmp whatever TMPDIR says.
        if (!dir_.isValid())
            throw std::runtime_error("cannot make a folder for a PostgreSQL cluster");
        // With the socket in a folder of its own any port serves; it also keys the
        // server's System V shared memory, so it is kept apart from the shared
        // cluster's (54000 .. 54999).
        const int port = 55000 + static_cast<int>(QCoreApplication::applicationPid() % 10000);
        conninfo_ = run({QStringLiteral("start"), dir_.path(), QString::number(port)}).trimmed();
    }
    PrivateCluster(const PrivateCluster&) = delete;
    PrivateCluster& operator=(const PrivateCluster&) = delete;
    ~PrivateCluster()
    {
        try {
            run({QStringLiteral("stop"), dir_.path()});
        } catch (const std::runtime_error&) {
            // A destructor must not throw; the script has already tried the hard way.
        }
    }

    [[nodiscard]] const QString& conninfo() const { return conninfo_; }
    // Fast shutdown (every connection is ended) and start again; returns once the
    // server accepts connections.
    void restart() { run({QStringLiteral("restart"), dir_.path()}); }

  private:
    static QString script()
    {
        const QString path = qEnvironmentVariable("VELTRANO_TEST_PGCTL");
        if (path.isEmpty())
            throw std::runtime_error(
                "VELTRANO_TEST_PGCTL is not set: run the tests with ./test.sh");
        return path;
    }

    // Runs the script; its standard output, or a runtime_error with its messages.
    static QString run(const QStringList& args)
    {
        QProcess p;
        p.start(script(), args);
        const bool done = p.waitForFinished(120000);
        if (!done || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            if (!done)
                p.kill();
            throw std::runtime_error(
                QStringLiteral("%1 %2 failed: %3")
                    .arg(script(), args.join(QLatin1Char(' ')),
                         QString::fromLocal8Bit(p.readAllStandardError()).trimmed())
                    .toStdString());
        }
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    QTemporaryDir dir_{QStringLiteral("/tmp/vtpg-XXXXXX")};
    QString conninfo_;
};

} // namespace testsupport
