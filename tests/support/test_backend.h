#pragma once
// Which database the tests run on: the encrypted file, or, with
// VELTRANO_TEST_BACKEND=postgresql, a schema of their own in the throwaway PostgreSQL
// cluster that ./test.sh starts (VELTRANO_TEST_POSTGRES: its connection string).

#include "store/database.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QString>
#include <stdexcept>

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

// A schema of its own for one test, dropped with everything in it at the end. The
// tables of the server and of the terminals' connections land in it through the
// search path of the connection string.
class TestSchema {
  public:
    TestSchema() : name_(uniqueName())
    {
        store::Database admin = store::Database::connect(postgresCluster());
        admin.exec(QByteArray("CREATE SCHEMA ").append(name_.toLatin1()).constData());
    }
    TestSchema(const TestSchema&) = delete;
    TestSchema& operator=(const TestSchema&) = delete;
    ~TestSchema()
    {
        try {
            store::Database admin = store::Database::connect(postgresCluster());
            admin.exec(
                QByteArray("DROP SCHEMA ").append(name_.toLatin1()).append(" CASCADE").constData());
        } catch (const store::StoreError&) {
            // The cluster goes with the run; a schema left behind harms no other test.
        }
    }

    [[nodiscard]] const QString& name() const { return name_; }
    [[nodiscard]] QString conninfo() const
    {
        return postgresCluster() + QStringLiteral(" options='-c search_path=%1'").arg(name_);
    }
    [[nodiscard]] store::Database connect() const { return store::Database::connect(conninfo()); }

  private:
    static QString uniqueName()
    {
        static QAtomicInt next;
        return QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(next++);
    }

    QString name_;
};

} // namespace testsupport
