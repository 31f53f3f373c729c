// Registration of found units: one transaction per unit, new and known serial
// numbers, pruning of input rows, and the units not found.

#include "store/registration.h"
#include "support/failing_writes.h"

#include "store/schema.h"
#include "store_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace store {
namespace {

class Registration : public ::testing::Test {
  protected:
    Registration() : db(Database::open(dir.filePath(QLatin1String(kDatabaseFile))))
    {
        createSchema(db);
    }

    static UnitRegistration found(const QString& serial, const QString& model, int sensors,
                                  int mains)
    {
        return test::foundUnit(serial, model, sensors, mains);
    }

    // Rows of earlier runs: names and positions the registration must keep or drop.
    void addOldInputs(const QString& serial, int sensors, int mains)
    {
        for (int n = 1; n <= sensors; ++n)
            db.prepare("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber,"
                       " SeI_Sensorname, SeI_RecordsTable_Lastpagesn) VALUES (?, ?, 'Παλιό', 77)")
                .bind(1, serial)
                .bind(2, n)
                .run();
        for (int n = 1; n <= mains; ++n)
            db.prepare("INSERT INTO Powermonitoring_Info VALUES (?, ?, 'Παροχή', 0)")
                .bind(1, serial)
                .bind(2, n)
                .run();
    }

    std::int64_t count(const char* sql) { return db.scalar(sql); }

    QTemporaryDir dir;
    Database db;
};

TEST_F(Registration, NewSerialNumberGetsEveryColumnAndFreshInputRows)
{
    const QString serial = QStringLiteral("B7'000");
    addOldInputs(serial, 22, 3); // leftovers of an earlier registration

    EXPECT_TRUE(registerUnit(db, found(serial, QStringLiteral("VELTRANO-2D"), 8, 2), {8, 2}));

    const auto row = findRegisteredUnit(db, serial);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->model, QStringLiteral("VELTRANO-2D"));
    EXPECT_EQ(row->commPort, 4);
    EXPECT_EQ(row->baudRate, 76800);
    EXPECT_EQ(row->locationNumber, 12);
    EXPECT_TRUE(row->name.isEmpty());
    EXPECT_TRUE(row->used);
    EXPECT_EQ(row->eventsLastPageSn, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Sensors_Info"), 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Sensors_Info WHERE SeI_Sensorname = '' AND"
                    " SeI_RecordsTable_Lastpagesn = 0 AND SeI_RecordsTable_Pagebyteswritten = 0"
                    " AND SeI_RecordsTable_LastrecSN = 0 AND SeI_Sensortype = 3"
                    " AND SeI_Maxlimit = 25.5 AND SeI_Minlimit = -4.5 AND SeI_Maxlimitused = 1"
                    " AND SeI_Minlimitused = 0"),
              8);
    EXPECT_EQ(count("SELECT SUM(SeI_Used) FROM Sensors_Info"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Powermonitoring_Info WHERE PmI_Powername = ''"), 2);
}

struct PruneCase {
    const char* name;
    const char* model;
    InputRange keep;
    int sensorsLeft;
    int mainsLeft;
};

class Pruning : public Registration, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(Pruning, KnownUnitKeepsItsNamedRowsWithinItsModelsInputs)
{
    const PruneCase& c = GetParam();
    const QString serial = QStringLiteral("A1000001");
    UnitRegistration old = found(serial, QString::fromLatin1(c.model), 0, 0);
    old.unit.name = QStringLiteral("Ψυγείο");
    old.unit.eventsLastPageSn = 9;
    writeRegisteredUnit(db, old.unit);
    addOldInputs(serial, 22, 5);
    db.exec("DELETE FROM Sensors_Info WHERE SeI_Sensornumber = 2"); // a row gone missing

    const UnitRegistration now = found(serial, QString::fromLatin1(c.model), 8, 2);
    EXPECT_FALSE(registerUnit(db, now, c.keep));

    const auto row = findRegisteredUnit(db, serial);
    EXPECT_EQ(row->name, QStringLiteral("Ψυγείο"));
    EXPECT_EQ(row->eventsLastPageSn, 9);
    EXPECT_EQ(row->commPort, 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Sensors_Info"), c.sensorsLeft);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Powermonitoring_Info"), c.mainsLeft);
    // Existing rows keep name and position and take the unit's type and limits; the
    // missing row is added fresh.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Sensors_Info WHERE SeI_Sensorname = 'Παλιό'"
                    " AND SeI_RecordsTable_Lastpagesn = 77 AND SeI_Sensortype = 3"),
              7);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Sensors_Info WHERE SeI_Sensornumber = 2"
                    " AND SeI_Sensorname = '' AND SeI_RecordsTable_Lastpagesn = 0"),
              1);
    EXPECT_EQ(count("SELECT PmI_Used FROM Powermonitoring_Info WHERE PmI_Powernumber = 1"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Powermonitoring_Info WHERE PmI_Powername = 'Παροχή'"),
              c.mainsLeft);
}

INSTANTIATE_TEST_SUITE_P(Models, Pruning,
                         ::testing::Values(PruneCase{"familyOne", "VELTRANO-1", {20, 4}, 20, 4},
                                           PruneCase{"familyTwo", "VELTRANO-2", {8, 2}, 8, 2},
                                           PruneCase{"neither", "OTHER-9", {}, 22, 5}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Registration, FailedUnitLeavesNothingBehind)
{
    const QString serial = QStringLiteral("C3000003");
    testsupport::addFailingWrite(db, {"refuse", "INSERT", "Powermonitoring_Info", {}, "refused"});

    EXPECT_THROW(registerUnit(db, found(serial, QStringLiteral("VELTRANO-2D"), 8, 2), {8, 2}),
                 StoreError);

    EXPECT_FALSE(findRegisteredUnit(db, serial));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Sensors_Info"), 0);
    EXPECT_FALSE(db.inTransaction());
}

TEST_F(Registration, UnitsNotFoundAreMarkedNotInUseAndKept)
{
    for (const char* serial : {"A1", "B'2", "C3"}) {
        RegisteredUnit row;
        row.serialNumber = QString::fromLatin1(serial);
        row.used = true;
        writeRegisteredUnit(db, row);
    }

    markOthersUnused(db, {QStringLiteral("B'2"), QStringLiteral("Z9")});
    EXPECT_EQ(count("SELECT COUNT(*) FROM Systems_Info"), 3);
    EXPECT_EQ(db.scalarText("SELECT group_concat(SyI_Serialnumber) FROM Systems_Info"
                            " WHERE SyI_Used <> 0"),
              QStringLiteral("B'2"));

    markOthersUnused(db, {});
    EXPECT_EQ(count("SELECT COUNT(*) FROM Systems_Info WHERE SyI_Used <> 0"), 0);
}

} // namespace
} // namespace store
