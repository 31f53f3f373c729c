#pragma once
// A fresh keyed database file with every table, in its own temporary folder.

#include "store/database.h"
#include "store/schema.h"

#include <QTemporaryDir>

namespace testsupport {

struct TestDatabase {
    TestDatabase()
        : db(store::Database::open(dir.filePath(QString::fromLatin1(store::kDatabaseFile))))
    {
        store::createSchema(db);
    }

    QTemporaryDir dir;
    store::Database db;
};

} // namespace testsupport
