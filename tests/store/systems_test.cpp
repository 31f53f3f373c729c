// Typed access to the registration tables.

#include "store/schema.h"
#include "store/systems.h"
#include "store_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace store {
namespace {

class SystemsTest : public ::testing::Test {
  protected:
    static Database freshDatabase(const QTemporaryDir& d)
    {
        Database db = Database::open(d.filePath(QLatin1String(kDatabaseFile)));
        createSchema(db);
        return db;
    }

    static SystemInfo unit(const QString& serial, bool used = true)
    {
        SystemInfo s;
        s.SyI_Serialnumber = serial;
        s.SyI_Model = QStringLiteral("VELTRANO-2D");
        s.SyI_Softver = QStringLiteral("1.18");
        s.SyI_Hardver = QStringLiteral("1.0");
        s.SyI_Commport = 20;
        s.SyI_Baudrate = 115200;
        s.SyI_Locationnumber = 255;
        s.SyI_Systemname = QStringLiteral("Αποθήκη");
        s.SyI_Online = 1;
        s.SyI_Used = used;
        s.SyI_EventsTable_Pagebyteswritten = 528;
        s.SyI_EventsTable_Lastpagesn = 2'147'483'647;
        s.SyI_EventsTable_LastrecSN = 123456;
        return s;
    }

    static QStringList serials(const std::vector<SystemInfo>& rows)
    {
        QStringList out;
        for (const auto& r : rows)
            out << r.SyI_Serialnumber;
        return out;
    }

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

    QTemporaryDir dir;
    Database db = freshDatabase(dir);
};

TEST_F(SystemsTest, WrittenRowReadsBackWholeThroughEveryField)
{
    const SystemInfo written = unit(QStringLiteral("VT2-0042"));
    writeSystem(db, written);
    const auto read = findSystem(db, written.SyI_Serialnumber);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->SyI_Serialnumber, written.SyI_Serialnumber);
    EXPECT_EQ(read->SyI_Model, written.SyI_Model);
    EXPECT_EQ(read->SyI_Softver, written.SyI_Softver);
    EXPECT_EQ(read->SyI_Hardver, written.SyI_Hardver);
    EXPECT_EQ(read->SyI_Commport, written.SyI_Commport);
    EXPECT_EQ(read->SyI_Baudrate, written.SyI_Baudrate);
    EXPECT_EQ(read->SyI_Locationnumber, written.SyI_Locationnumber);
    EXPECT_EQ(read->SyI_Systemname, written.SyI_Systemname);
    EXPECT_EQ(read->SyI_Online, written.SyI_Online);
    EXPECT_EQ(read->SyI_Used, written.SyI_Used);
    EXPECT_EQ(read->SyI_EventsTable_Pagebyteswritten, written.SyI_EventsTable_Pagebyteswritten);
    EXPECT_EQ(read->SyI_EventsTable_Lastpagesn, written.SyI_EventsTable_Lastpagesn);
    EXPECT_EQ(read->SyI_EventsTable_LastrecSN, written.SyI_EventsTable_LastrecSN);
    // Booleans as 0/1 for the terminals.
    EXPECT_EQ(db.scalar("SELECT SyI_Used FROM Systems_Info"), 1);
    EXPECT_FALSE(findSystem(db, QStringLiteral("VT2-0043")).has_value());
}

TEST_F(SystemsTest, RewritingAUnitReplacesItsRowAndKeepsItsPlace)
{
    for (const char* serial : {"C", "A", "B"})
        writeSystem(db, unit(QLatin1String(serial)));
    SystemInfo changed = unit(QStringLiteral("C"));
    changed.SyI_Commport = 5;
    changed.SyI_Systemname = QString();
    writeSystem(db, changed);

    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Systems_Info"), 3);
    const auto rows = usedSystems(db);
    EXPECT_EQ(serials(rows), QStringList({"C", "A", "B"}));
    EXPECT_EQ(rows.front().SyI_Commport, 5);
    EXPECT_TRUE(rows.front().SyI_Systemname.isEmpty());
}

TEST_F(SystemsTest, UnitsNotInUseAreNotListed)
{
    writeSystem(db, unit(QStringLiteral("U1")));
    writeSystem(db, unit(QStringLiteral("U2"), false));
    writeSystem(db, unit(QStringLiteral("U3")));
    EXPECT_EQ(serials(usedSystems(db)), QStringList({"U1", "U3"}));

    writeSystem(db, unit(QStringLiteral("U1"), false));
    EXPECT_EQ(serials(usedSystems(db)), QStringList({"U3"}));
}

TEST_F(SystemsTest, OnlineStatesOfUnits)
{
    writeSystem(db, unit(QStringLiteral("U1")));
    writeSystem(db, unit(QStringLiteral("U2"), false));
    writeSystem(db, unit(QStringLiteral("U'3")));

    setOnline(db, QStringLiteral("U'3"), 2);
    EXPECT_EQ(findSystem(db, QStringLiteral("U'3"))->SyI_Online, 2);
    EXPECT_EQ(findSystem(db, QStringLiteral("U1"))->SyI_Online, 1);

    setAllUsedOffline(db);
    EXPECT_EQ(findSystem(db, QStringLiteral("U1"))->SyI_Online, 0);
    EXPECT_EQ(findSystem(db, QStringLiteral("U'3"))->SyI_Online, 0);
    // A unit not in use is left as it is.
    EXPECT_EQ(findSystem(db, QStringLiteral("U2"))->SyI_Online, 1);
}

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
    EXPECT_EQ(sensorRowCount(db, QStringLiteral("V1' OR '1'='1")), 0);
    EXPECT_EQ(mainsRowCount(db, QStringLiteral("none")), 0);
}

TEST_F(SystemsTest, WriteInsideACallersTransactionGoesWithIt)
{
    {
        Transaction registration(db);
        writeSystem(db, unit(QStringLiteral("R1")));
        addInputs(QStringLiteral("R1"), 8, 2);
    }
    EXPECT_FALSE(findSystem(db, QStringLiteral("R1")).has_value());
    EXPECT_EQ(sensorRowCount(db, QStringLiteral("R1")), 0);
    {
        Transaction registration(db);
        writeSystem(db, unit(QStringLiteral("R1")));
        addInputs(QStringLiteral("R1"), 8, 2);
        registration.commit();
    }
    EXPECT_TRUE(findSystem(db, QStringLiteral("R1")).has_value());
    EXPECT_EQ(sensorRowCount(db, QStringLiteral("R1")), 8);
}

} // namespace
} // namespace store
