#pragma once
// A fresh database with every table: a keyed file in its own temporary folder, or a
// schema of its own on PostgreSQL when the tests run there (see test_backend.h).

#include "store/database.h"
#include "store/request_journal.h"
#include "store/schema.h"
#include "support/test_backend.h"

#include <QTemporaryDir>
#include <memory>

namespace testsupport {

// The database the tests of this run use by default.
inline store::Backend testBackend()
{
    return onPostgres() ? store::Backend::Postgres : store::Backend::File;
}

struct TestDatabase {
    explicit TestDatabase(store::Backend backend = testBackend()) : TestDatabase(backend, {}) {}
    // A schema in this PostgreSQL cluster (or database) whatever the tests run on;
    // empty: the run's default.
    explicit TestDatabase(const QString& cluster)
        : TestDatabase(cluster.isEmpty() ? testBackend() : store::Backend::Postgres, cluster)
    {
    }

    // A connection of its own to the same database, as a terminal's.
    [[nodiscard]] store::Database another() const
    {
        return schema ? schema->connect() : store::Database::open(db.path());
    }

    // Where a server on this database keeps its journal of requests carried out.
    [[nodiscard]] QString journalPath() const
    {
        return dir.filePath(QLatin1String(store::kRequestJournalFile));
    }

    QTemporaryDir dir;
    std::unique_ptr<TestSchema> schema; // on PostgreSQL only
    store::Database db;

  private:
    TestDatabase(store::Backend backend, const QString& cluster) : db(openFresh(backend, cluster))
    {
        store::createSchema(db);
    }

    store::Database openFresh(store::Backend backend, const QString& cluster)
    {
        if (backend == store::Backend::File)
            return store::Database::open(dir.filePath(QString::fromLatin1(store::kDatabaseFile)));
        schema = std::make_unique<TestSchema>(cluster.isEmpty() ? postgresCluster() : cluster);
        return schema->connect();
    }
};

} // namespace testsupport
