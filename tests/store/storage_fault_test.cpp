// A registration on storage that fails: every write or sync in turn fails with a full
// disk or an I/O error. The registration is refused as a whole, the file stays sound
// and holds the registration before it, and the same registration succeeds once the
// storage works again.

#include "store/registration.h"

#include "store/schema.h"
#include "store_test_support.h"
#include "support/faulty_vfs.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace store {
namespace {

using testsupport::Fault;
using testsupport::FaultOn;

const QString kSerial = QStringLiteral("A1000001");

const UnitRegistration kBefore = test::foundUnit(kSerial, QStringLiteral("VELTRANO-2D"), 8, 2);
const UnitRegistration kAfter = test::foundUnit(kSerial, QStringLiteral("VELTRANO-1C"), 20, 4);
constexpr InputRange kKeep{20, 4};

QString integrity(Database& db)
{
    return db.scalarText("PRAGMA integrity_check");
}

QStringList sortedRows(Database& db)
{
    QStringList rows = test::dumpRows(db);
    rows.sort();
    return rows;
}

// A database file holding kBefore, re-registered as kAfter on storage that may fail.
class StorageFaults : public ::testing::Test {
  protected:
    QString path() const { return dir.filePath(QLatin1String(kDatabaseFile)); }

    // A fresh file holding kBefore; the rows of both registrations as the file holds them.
    Database freshFile()
    {
        QFile::remove(path());
        QFile::remove(path() + QStringLiteral("-wal"));
        QFile::remove(path() + QStringLiteral("-shm"));
        Database db = Database::open(path());
        createSchema(db);
        registerUnit(db, kBefore, kKeep);
        return db;
    }

    void SetUp() override
    {
        Database db = freshFile();
        before = sortedRows(db);
        storage.restartCounts();
        registerUnit(db, kAfter, kKeep);
        cleanWrites = storage.writes();
        cleanSyncs = storage.syncs();
        storage.heal();
        after = sortedRows(db);
        ASSERT_NE(before, after);
        ASSERT_GT(cleanWrites, 0);
        ASSERT_GT(cleanSyncs, 0);
    }

    // Registers kAfter with the fault armed: refused whole or done whole, the file
    // sound when opened again, and done once the storage works.
    void runFault(const Fault& fault, int cleanCount)
    {
        SCOPED_TRACE(::testing::Message()
                     << (fault.on == FaultOn::Write ? "write " : "sync ") << fault.nth << " of "
                     << cleanCount << (fault.lasting ? " and after" : " alone") << ", error "
                     << fault.error);
        {
            Database db = freshFile();
            storage.arm(fault);
            bool refused = false;
            try {
                registerUnit(db, kAfter, kKeep);
            } catch (const StoreError&) {
                refused = true;
            }
            // The registration repeats the clean one, so the fault comes exactly when
            // the clean run made that many writes (or syncs).
            EXPECT_EQ(storage.failures() > 0, fault.nth <= cleanCount);
            EXPECT_EQ(refused, storage.failures() > 0);
            storage.heal();
            EXPECT_EQ(sortedRows(db), refused ? before : after);
        }
        Database reopened = Database::open(path());
        EXPECT_EQ(integrity(reopened), QStringLiteral("ok"));
        const QStringList kept = sortedRows(reopened);
        EXPECT_TRUE(kept == before || kept == after);
        registerUnit(reopened, kAfter, kKeep);
        EXPECT_EQ(sortedRows(reopened), after);
        EXPECT_EQ(integrity(reopened), QStringLiteral("ok"));
    }

    testsupport::FaultyStorage storage;
    QTemporaryDir dir;
    QStringList before;
    QStringList after;
    int cleanWrites = 0;
    int cleanSyncs = 0;
};

TEST_F(StorageFaults, FullDiskFromAnyWriteOfARegistration)
{
    for (const int n : testsupport::faultPoints(cleanWrites))
        runFault({FaultOn::Write, n, SQLITE_FULL, true}, cleanWrites);
}

TEST_F(StorageFaults, PassingIoErrorOnAnyWriteOfARegistration)
{
    for (const int n : testsupport::faultPoints(cleanWrites))
        runFault({FaultOn::Write, n, SQLITE_IOERR, false}, cleanWrites);
}

TEST_F(StorageFaults, FailedSyncOfARegistration)
{
    for (const int n : testsupport::faultPoints(cleanSyncs))
        runFault({FaultOn::Sync, n, SQLITE_IOERR, true}, cleanSyncs);
}

} // namespace
} // namespace store
