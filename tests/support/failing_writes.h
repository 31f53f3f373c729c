#pragma once
// A database error on cue: a trigger that refuses writes to a table, as a full disk
// or a failing server would, on the file and on PostgreSQL alike.

#include "store/database.h"
#include "support/test_backend.h"

#include <QByteArray>

namespace testsupport {

struct FailingWrite {
    const char* name;   // of the trigger
    const char* action; // "INSERT" or "UPDATE"
    const char* table;
    QByteArray when;     // condition on NEW, empty: every row
    const char* message; // the error the write fails with
};

inline void addFailingWrite(store::Database& db, const FailingWrite& f)
{
    const QByteArray when = f.when.isEmpty() ? QByteArray("TRUE") : f.when;
    QByteArray sql;
    if (db.backend() == store::Backend::File) {
        sql = QByteArray("CREATE TRIGGER ") + f.name + " BEFORE " + f.action + " ON " + f.table
              + " WHEN " + when + " BEGIN SELECT RAISE(ABORT, '" + f.message + "'); END";
    } else {
        sql = QByteArray("CREATE FUNCTION ") + f.name
              + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF " + when
              + " THEN RAISE EXCEPTION '" + f.message + "'; END IF; RETURN NEW; END $$; "
              + "CREATE TRIGGER " + f.name + " BEFORE " + f.action + " ON " + f.table
              + " FOR EACH ROW EXECUTE FUNCTION " + f.name + "()";
    }
    db.exec(sql.constData());
}

inline void dropFailingWrite(store::Database& db, const FailingWrite& f)
{
    QByteArray sql = QByteArray("DROP TRIGGER ") + f.name;
    if (db.backend() != store::Backend::File)
        sql += QByteArray(" ON ") + f.table + "; DROP FUNCTION " + f.name + "()";
    db.exec(sql.constData());
}

} // namespace testsupport
