#pragma once
// A fresh database with every table: a keyed file in its own temporary folder, or a
// schema of its own on PostgreSQL when the tests run there (see test_backend.h).

#include "store/database.h"
#include "store/schema.h"
#include "support/test_backend.h"

#include <QTemporaryDir>
#include <memory>

namespace testsupport {

struct TestDatabase {
    // `cluster`: a PostgreSQL cluster (or database) to make the schema in whatever the
    // tests run on; empty: the file or the shared cluster, as the tests run.
    explicit TestDatabase(const QString& cluster = {}) : db(openFresh(cluster))
    {
        store::createSchema(db);
    }

    // A connection of its own to the same database, as a terminal's.
    [[nodiscard]] store::Database another() const
    {
        return schema ? schema->connect() : store::Database::open(db.path());
    }

    QTemporaryDir dir;
    std::unique_ptr<TestSchema> schema; // on PostgreSQL only
    store::Database db;

  private:
    store::Database openFresh(const QString& cluster)
    {
        if (cluster.isEmpty() && !onPostgres())
            return store::Database::open(dir.filePath(QString::fromLatin1(store::kDatabaseFile)));
        schema = std::make_unique<TestSchema>(cluster.isEmpty() ? postgresCluster() : cluster);
        return schema->connect();
    }
};

} // namespace testsupport
