// Typed access to the registration tables.

#include "store/schema.h"
#include "store/systems.h"
#include "store_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace store {
namespace {

// Each test gets its own temporary directory and a new database file with the schema already
// created, so no rows carry over from one test to another.
class SystemsTest : public ::testing::Test {
  protected:
    // Static so that the member initializer of db can call it before the fixture object is fully
    // built; it opens the file named kDatabaseFile inside the given directory and creates the
    // schema in it.
    static Database freshDatabase(const QTemporaryDir& d)
    {
        Database db = Database::open(d.filePath(QLatin1String(kDatabaseFile)));
        createSchema(db);
        return db;
    }

    // Every field gets a value, so a field lost on the way to the table and back would fail the
    // comparison. The name is non-ASCII, and eventsLastPageSn is the largest value a signed 32-bit
    // integer holds, which tests the top of that range.
    static RegisteredUnit unit(const QString& serial, bool used = true)
    {
        RegisteredUnit s;
        s.serialNumber = serial;
        s.model = QStringLiteral("VELTRANO-2D");
        s.softwareVersion = QStringLiteral("1.18");
        s.hardwareVersion = QStringLiteral("1.0");
        s.commPort = 20;
        s.baudRate = 115200;
        s.locationNumber = 255;
        s.name = QStringLiteral("Αποθήκη");
        s.online = 1;
        s.used = used;
        s.eventsPageBytesWritten = 528;
        s.eventsLastPageSn = 2'147'483'647;
        s.eventsLastRecordSn = 123456;
        return s;
    }

    // Keeps the rows in the order they were returned, so tests can compare both which units are
    // listed and their order.
    static QStringList serials(const std::vector<RegisteredUnit>& rows)
    {
        QStringList out;
        for (const auto& r : rows)
            out << r.serialNumber;
        return out;
    }

    // Inserts input rows directly, giving only the serial and the input number, without going
    // through registration. One prepared statement per table is used for all rows: reset() after
    // each run() lets it be bound and run again.
    void addInputs(const QString& serial, int sensors, int mains)
    {
        Statement s = db.prepare(
            "INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber) VALUES (?, ?)");
        for (int i = 1; i <= sensors; ++i) {
            s.bind(1, serial).bind(2, i).run();
            s.reset();
        }
        Statement m = db.prepare("INSERT INTO Powermonitoring_Info (PmI_SyI_Serialnumber, "
                                 "PmI_Powernumber) VALUES (?, ?)");
        for (int i = 1; i <= mains; ++i) {
            m.bind(1, serial).bind(2, i).run();
            m.reset();
        }
    }

    // Declared before db on purpose: members are built in declaration order, and db's initializer
    // needs the directory to exist already.
    QTemporaryDir dir;
    Database db = freshDatabase(dir);
};

// Every field is compared on its own, so a failure names the field that was lost or changed.
TEST_F(SystemsTest, WrittenRowReadsBackWholeThroughEveryField)
{
    const RegisteredUnit written = unit(QStringLiteral("VT2-0042"));
    writeRegisteredUnit(db, written);
    const auto read = findRegisteredUnit(db, written.serialNumber);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->serialNumber, written.serialNumber);
    EXPECT_EQ(read->model, written.model);
    EXPECT_EQ(read->softwareVersion, written.softwareVersion);
    EXPECT_EQ(read->hardwareVersion, written.hardwareVersion);
    EXPECT_EQ(read->commPort, written.commPort);
    EXPECT_EQ(read->baudRate, written.baudRate);
    EXPECT_EQ(read->locationNumber, written.locationNumber);
    EXPECT_EQ(read->name, written.name);
    EXPECT_EQ(read->online, written.online);
    EXPECT_EQ(read->used, written.used);
    EXPECT_EQ(read->eventsPageBytesWritten, written.eventsPageBytesWritten);
    EXPECT_EQ(read->eventsLastPageSn, written.eventsLastPageSn);
    EXPECT_EQ(read->eventsLastRecordSn, written.eventsLastRecordSn);
    // Booleans as 0/1 for the terminals.
    EXPECT_EQ(db.scalar("SELECT SyI_Used FROM Systems_Info"), 1);
    // A serial that was never written gives an empty optional rather than an error.
    EXPECT_FALSE(findRegisteredUnit(db, QStringLiteral("VT2-0043")).has_value());
}

// C is written first and then rewritten last.
TEST_F(SystemsTest, RewritingAUnitReplacesItsRowAndKeepsItsPlace)
{
    for (const char* serial : {"C", "A", "B"})
        writeRegisteredUnit(db, unit(QLatin1String(serial)));
    RegisteredUnit changed = unit(QStringLiteral("C"));
    changed.commPort = 5;
    changed.name = QString();
    writeRegisteredUnit(db, changed);

    // The rewrite replaced C's row rather than adding a second row for C.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Systems_Info"), 3);
    const auto rows = unitsInUse(db);
    // The list keeps first-write order (C, A, B), not serial order. A rewrite that moved C's row
    // to the end would fail here.
    EXPECT_EQ(serials(rows), QStringList({"C", "A", "B"}));
    EXPECT_EQ(rows.front().commPort, 5);
    // A null QString name is stored and comes back as empty text.
    EXPECT_TRUE(rows.front().name.isEmpty());
}

TEST_F(SystemsTest, UnitsNotInUseAreNotListed)
{
    writeRegisteredUnit(db, unit(QStringLiteral("U1")));
    writeRegisteredUnit(db, unit(QStringLiteral("U2"), false));
    writeRegisteredUnit(db, unit(QStringLiteral("U3")));
    EXPECT_EQ(serials(unitsInUse(db)), QStringList({"U1", "U3"}));

    // Rewriting U1 with used set to false removes it from the list, so the latest write decides
    // the flag.
    writeRegisteredUnit(db, unit(QStringLiteral("U1"), false));
    EXPECT_EQ(serials(unitsInUse(db)), QStringList({"U3"}));
}

TEST_F(SystemsTest, OnlineStatesOfUnits)
{
    writeRegisteredUnit(db, unit(QStringLiteral("U1")));
    writeRegisteredUnit(db, unit(QStringLiteral("U2"), false));
    // The apostrophe in the serial checks that serials are passed as values and not pasted into
    // the SQL text.
    writeRegisteredUnit(db, unit(QStringLiteral("U'3")));

    setOnline(db, QStringLiteral("U'3"), 2);
    EXPECT_EQ(findRegisteredUnit(db, QStringLiteral("U'3"))->online, 2);
    EXPECT_EQ(findRegisteredUnit(db, QStringLiteral("U1"))->online, 1);

    // Only units in use are set to 0; U2, which is not in use, keeps the 1 it was written with.
    setAllUsedOffline(db);
    EXPECT_EQ(findRegisteredUnit(db, QStringLiteral("U1"))->online, 0);
    EXPECT_EQ(findRegisteredUnit(db, QStringLiteral("U'3"))->online, 0);
    // A unit not in use is left as it is.
    EXPECT_EQ(findRegisteredUnit(db, QStringLiteral("U2"))->online, 1);
}

// The serials overlap on purpose: V1 and V1' must each count only their own rows, with no prefix
// matching.
TEST_F(SystemsTest, InputRowsAreCountedPerUnit)
{
    addInputs(QStringLiteral("V1"), 20, 4);
    addInputs(QStringLiteral("V2"), 8, 2);
    addInputs(QStringLiteral("V1'"), 19, 3);
    EXPECT_EQ(sensorRowCount(db, QStringLiteral("V1")), 20);
    EXPECT_EQ(mainsRowCount(db, QStringLiteral("V1")), 4);
    EXPECT_EQ(sensorRowCount(db, QStringLiteral("V2")), 8);
    EXPECT_EQ(mainsRowCount(db, QStringLiteral("V2")), 2);
    EXPECT_EQ(sensorRowCount(db, QStringLiteral("V1'")), 19);
    // A serial shaped like an SQL condition matches nothing, so it is compared as a value.
    EXPECT_EQ(sensorRowCount(db, QStringLiteral("V1' OR '1'='1")), 0);
    EXPECT_EQ(mainsRowCount(db, QStringLiteral("none")), 0);
}

// The first block ends without commit(), so destroying the Transaction rolls back both the unit
// and its inputs. writeRegisteredUnit must therefore join the caller's transaction and not commit
// on its own.
TEST_F(SystemsTest, WriteInsideACallersTransactionGoesWithIt)
{
    {
        Transaction registration(db);
        writeRegisteredUnit(db, unit(QStringLiteral("R1")));
        addInputs(QStringLiteral("R1"), 8, 2);
    }
    EXPECT_FALSE(findRegisteredUnit(db, QStringLiteral("R1")).has_value());
    EXPECT_EQ(sensorRowCount(db, QStringLiteral("R1")), 0);
    {
        // The same work in a committed transaction keeps the unit and all 8 sensor rows.
        Transaction registration(db);
        writeRegisteredUnit(db, unit(QStringLiteral("R1")));
        addInputs(QStringLiteral("R1"), 8, 2);
        registration.commit();
    }
    EXPECT_TRUE(findRegisteredUnit(db, QStringLiteral("R1")).has_value());
    EXPECT_EQ(sensorRowCount(db, QStringLiteral("R1")), 8);
}

} // namespace
} // namespace store
