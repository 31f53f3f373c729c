// The registration tables after a settings write: every row of the unit in one
// transaction, or, on any failure, none.

#include "store/settings_update.h"

#include "store/systems.h"
#include "support/settings_rows.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

namespace {

using testsupport::MainsRow;

// The unit whose settings are written.
const QString kUnit = QStringLiteral("A1000001");
// A second registered unit that serves as a control: none of its rows may change.
const QString kOther = QStringLiteral("A1000002");

// Registers both units with identical starting values. t is constructed before the constructor
// body runs, so t.db is already usable inside it.
struct Registered {
    Registered()
    {
        for (const QString& serial : {kUnit, kOther}) {
            store::RegisteredUnit row;
            row.serialNumber = serial;
            row.model = QStringLiteral("VELTRANO-2D");
            row.locationNumber = 3;
            row.name = QStringLiteral("Παλιό");
            row.used = true;
            // The tests below rely on this registration creating sensor rows 1 to 8 and mains rows
            // 1 and 2 for each unit, since they read, delete or overwrite those rows.
            testsupport::registerWithInputs(t.db, row);
        }
    }
    testsupport::TestDatabase t;
};

// Builds a fresh value on every call, so the expected data compared afterwards is identical to
// what was applied.
store::SettingsUpdate update()
{
    store::SettingsUpdate u;
    u.serial = kUnit;
    u.locationNumber = 42;
    u.name = QStringLiteral("ΑΠΟΘΗΚΗ Δ");
    // Each sensor gets distinct values derived from n. For n = 5 the first part is {5, 1, 13.5,
    // -2.25, false, true, 0}, and the name ends in 5.
    for (int n = 1; n <= 8; ++n)
        u.sensors.push_back({{n, n % 4, 8.5 + n, -2.25, n % 2 == 0, true, n <= 3 ? 1 : 0},
                             QStringLiteral("ΘΑΛΑΜΟΣ %1").arg(n)});
    // Input 1 carries no name (nullopt), so its stored name must stay; input 2 carries a new name.
    u.powerInputs = {{{1, 1}, std::nullopt}, {{2, 0}, QStringLiteral("ΤΑΣΗ 1")}};
    return u;
}

TEST(SettingsUpdate, EveryRowOfTheUnitFollowsAndNoOtherRow)
{
    Registered r;
    // The lambda runs at once, so the control unit's rows are captured before applySettings.
    const QStringList otherBefore = [&] {
        QStringList rows = testsupport::registrationRows(r.t.db);
        return rows.filter(kOther);
    }();
    store::applySettings(r.t.db, update());

    const auto unit = store::findRegisteredUnit(r.t.db, kUnit);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->locationNumber, 42);
    EXPECT_EQ(unit->name, QStringLiteral("ΑΠΟΘΗΚΗ Δ"));
    const store::SettingsUpdate applied = update();
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(testsupport::sensorRow(r.t.db, kUnit, n), applied.sensors[std::size_t(n - 1)])
            << n;
    // The supply keeps its name.
    EXPECT_EQ(testsupport::mainsRow(r.t.db, kUnit, 1), (MainsRow{QStringLiteral("Είσοδος 1"), 1}));
    EXPECT_EQ(testsupport::mainsRow(r.t.db, kUnit, 2), (MainsRow{QStringLiteral("ΤΑΣΗ 1"), 0}));
    // The control unit's rows must be identical to the snapshot taken before the write.
    EXPECT_EQ(testsupport::registrationRows(r.t.db).filter(kOther), otherBefore);
}

TEST(SettingsUpdate, AFailureHalfWayLeavesEveryRowAsItWas)
{
    struct Case {
        const char* what;
        std::function<void(store::Database&)> spoil;
    };
    const Case cases[] = {
        {"a row refuses to change",
         [](store::Database& db) { testsupport::refuseSensorUpdate(db, 5); }},
        {"a sensor row is missing",
         [](store::Database& db) {
             db.exec("DELETE FROM Sensors_Info WHERE SeI_Sensornumber = 7"
                     " AND SeI_SyI_Serialnumber = 'A1000001'");
         }},
        {"a mains row is missing",
         [](store::Database& db) {
             db.exec("DELETE FROM Powermonitoring_Info WHERE PmI_Powernumber = 2"
                     " AND PmI_SyI_Serialnumber = 'A1000001'");
         }},
    };
    // Each case starts from its own fresh registration, so one case's damage cannot leak into the
    // next.
    for (const Case& c : cases) {
        Registered r;
        c.spoil(r.t.db);
        // Taken after the damage, so the comparison below measures only what applySettings left
        // behind.
        const QStringList before = testsupport::registrationRows(r.t.db);
        EXPECT_THROW(store::applySettings(r.t.db, update()), store::StoreError) << c.what;
        EXPECT_EQ(testsupport::registrationRows(r.t.db), before) << c.what;
        // After the throw, no transaction may be left open on the connection.
        EXPECT_FALSE(r.t.db.inTransaction()) << c.what;
    }
}

TEST(SettingsUpdate, AnUnknownUnitChangesNothing)
{
    Registered r;
    const QStringList before = testsupport::registrationRows(r.t.db);
    store::SettingsUpdate u = update();
    // No such unit was registered.
    u.serial = QStringLiteral("Z9999999");
    // An unknown serial must throw, not be silently ignored.
    EXPECT_THROW(store::applySettings(r.t.db, u), store::StoreError);
    EXPECT_EQ(testsupport::registrationRows(r.t.db), before);
}

} // namespace
