// The search button from click to wind-up: the window's states, the registration in
// the database, the outcome told to the operator, and the ways a search is stopped.

#include "detect/detection.h"
#include "support/failing_writes.h"

#include "face/texts.h"
#include "schedule/unit_rows.h"
#include "store/systems.h"
#include "support/rig.h"
#include "support/rows.h"

#include <gtest/gtest.h>

namespace {

using detect::Outcome;
using testsupport::kBaseCaption;

// A serial registered before the search by registerKnown.
const QString kKnown = QStringLiteral("A1000001");
// A serial never registered, found for the first time by the search.
const QString kNew = QStringLiteral("B2000002");
// The name given to the known unit, to check it survives a new registration.
const QString kName = QStringLiteral("Ψυγείο γαλακτοκομικών");

// The unit as the simulated bus reports it; version 1.30 is what the grid shows in column 2.
sim::UnitConfig config(const QString& serial, const char* model, int baud = 115200)
{
    sim::UnitConfig cfg;
    cfg.serial = serial;
    cfg.model = QString::fromLatin1(model);
    cfg.softver = QStringLiteral("1.30");
    cfg.baud = baud;
    return cfg;
}

// Each test gets a fresh rig, and the detection built from the rig's database, engine, face, board
// and bus; r is declared first so it is built before detection takes its parts.
class Search : public ::testing::Test {
  protected:
    // A unit registered earlier: named, with download positions, sensor and mains
    // names, and `sensors` sensor rows.
    void registerKnown(int comPort, const char* model, int sensors)
    {
        // The registration row for the known unit on comPort, before names and positions are
        // added.
        store::RegisteredUnit row = testsupport::registration(config(kKnown, model), comPort);
        row.name = kName;
        // Download positions that must survive when the unit is found on another port.
        row.eventsPageBytesWritten = 44;
        row.eventsLastPageSn = 12;
        row.eventsLastRecordSn = 345;
        store::writeRegisteredUnit(db(), row);
        // Sensor n gets last page 100 + n and 88 bytes written, checked after a move.
        for (int n = 1; n <= sensors; ++n)
            testsupport::addSensor(db(), kKnown, n, true, 100 + n, 88);
        // Names and type 3 on every sensor, so a search can be seen to keep the name while
        // replacing the type.
        db().exec("UPDATE Sensors_Info SET SeI_Sensorname = 'Θάλαμος', SeI_Sensortype = 3");
        // One named mains row, not in use, so a move can be seen to keep the name and put it in
        // use.
        db().exec("INSERT INTO Powermonitoring_Info VALUES ('A1000001', 1, 'Γενική παροχή', 0)");
    }

    store::Database& db() { return r.t.db; }
    std::int64_t count(const char* sql) { return db().scalar(sql); }
    QString text(const char* sql) { return db().scalarText(sql); }
    // A click while off line starts a search and returns its outcome when it ends; a click during
    // a search returns at once.
    Outcome click() { return detection.toggleSearch(); }

    testsupport::Rig r;
    detect::Detection detection{{r.t.db, r.engine, r.face, r.face, r.board, r.bus}};
};

TEST_F(Search, RegistersWhatItFindsTellsTheOperatorAndRestoresTheWindow)
{
    // Registered on port 1 but not attached to the bus, so the search cannot find it.
    registerKnown(1, "VELTRANO-1C", 20); // not connected now
    r.bus.attach(2, config(kNew, "VELTRANO-2D"));
    bool looked = false;
    // The callback runs while the search waits on the bus, so it sees the window as it stands
    // mid-search.
    testsupport::atFirstWait(r.bus, [&] {
        looked = true;
        EXPECT_EQ(r.face.caption, kBaseCaption + QStringLiteral(" / Αναζήτηση συστημάτων"));
        EXPECT_EQ(r.face.detectText, QStringLiteral("Ακύρωση αναζήτησης"));
        EXPECT_TRUE(r.face.detectShown);
        EXPECT_FALSE(r.face.connectShown);
        EXPECT_FALSE(r.face.changeSettingsOn);
        EXPECT_TRUE(r.face.status.startsWith(QStringLiteral("Παρακαλώ περιμένετε")));
        EXPECT_TRUE(r.engine.linkActive());
    });

    EXPECT_EQ(click(), Outcome::Registered);

    EXPECT_TRUE(looked);
    ASSERT_EQ(r.face.messages.size(), 1u);
    EXPECT_EQ(r.face.messages[0].title, QStringLiteral("VELTRANO Server plus"));
    EXPECT_EQ(r.face.messages[0].text, QStringLiteral("Η ΔΙΑΔΙΚΑΣΙΑ ΕΝΤΟΠΙΣΜΟΥ ΟΛΟΚΛΗΡΩΘΗΚΕ"));
    EXPECT_EQ(r.face.messages[0].icon, face::Icon::Exclamation);
    ASSERT_EQ(r.face.gridRowCount(), 1);
    // The new unit is listed with port 2 and an empty name.
    EXPECT_EQ(r.face.grid[0],
              (QStringList{kNew, "VELTRANO-2D", "1.30", "1.0", "2", "115200", "1", "", "ΟΧΙ"}));
    // Off line again, ready to connect.
    EXPECT_EQ(r.face.caption, kBaseCaption);
    EXPECT_EQ(r.face.detectText, QStringLiteral("Αναζήτηση συστημάτων"));
    EXPECT_TRUE(r.face.connectShown);
    EXPECT_TRUE(r.face.connectOn);
    EXPECT_TRUE(r.face.changeSettingsOn);
    EXPECT_TRUE(r.face.status.isEmpty());
    EXPECT_FALSE(r.engine.linkActive());

    const auto added = store::findRegisteredUnit(db(), kNew);
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->used);
    EXPECT_EQ(added->commPort, 2);
    // A 2D model gets 8 sensor and 2 mains rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Sensors_Info WHERE SeI_SyI_Serialnumber = 'B2000002'"),
              8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Powermonitoring_Info "
                    "WHERE PmI_SyI_Serialnumber = 'B2000002'"),
              2);
    // The unit not found stays registered, not in use, with its rows.
    EXPECT_FALSE(store::findRegisteredUnit(db(), kKnown)->used);
    EXPECT_EQ(store::sensorRowCount(db(), kKnown), 20);
}

TEST_F(Search, NothingFoundEmptiesTheGridAndDisablesConnecting)
{
    registerKnown(1, "VELTRANO-1C", 20);
    // The known unit is listed before the search, so the empty grid after it is the search's
    // doing.
    r.board.show(schedule::unitRows(store::unitsInUse(db())));

    // Nothing is attached, so every port is tried and none answers.
    EXPECT_EQ(click(), Outcome::NoneFound);

    ASSERT_EQ(r.face.messages.size(), 1u);
    EXPECT_EQ(r.face.messages[0].text, QStringLiteral("ΔΕΝ ΕΝΤΟΠΙΣΤΗΚΑΝ ΣΥΝΔΕΔΕΜΕΝΑ ΣΥΣΤΗΜΑΤΑ"));
    // A critical icon, unlike the exclamation shown after a successful registration.
    EXPECT_EQ(r.face.messages[0].icon, face::Icon::Critical);
    EXPECT_EQ(r.face.gridRowCount(), 0);
    EXPECT_FALSE(r.face.connectOn);
    EXPECT_TRUE(r.face.connectShown);
    // The known unit is marked not in use but stays registered.
    EXPECT_FALSE(store::findRegisteredUnit(db(), kKnown)->used);
}

TEST_F(Search, KnownUnitOnAnotherPortKeepsItsNamesAndPositions)
{
    // 22 sensor rows where the model expects 20, so the search must drop the two extra rows.
    registerKnown(2, "VELTRANO-1C", 22); // rows 21 and 22 from an older database
    // Port, baud rate and location all differ from the stored registration.
    sim::UnitConfig cfg = config(kKnown, "VELTRANO-1C", 57600);
    cfg.location = 9;
    r.bus.attach(5, cfg);

    EXPECT_EQ(click(), Outcome::Registered);

    const auto unit = store::findRegisteredUnit(db(), kKnown);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->commPort, 5);
    EXPECT_EQ(unit->baudRate, 57600);
    EXPECT_EQ(unit->locationNumber, 9);
    EXPECT_EQ(unit->name, kName);
    EXPECT_EQ(unit->eventsPageBytesWritten, 44);
    EXPECT_EQ(unit->eventsLastPageSn, 12);
    EXPECT_EQ(unit->eventsLastRecordSn, 345);
    EXPECT_EQ(store::sensorRowCount(db(), kKnown), 20);
    // Rows above 20 are gone and rows 1 to 20 keep their names and download positions.
    EXPECT_EQ(count("SELECT MAX(SeI_Sensornumber) FROM Sensors_Info"), 20);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Sensors_Info WHERE SeI_Sensorname = 'Θάλαμος' "
                    "AND SeI_RecordsTable_Lastpagesn = 100 + SeI_Sensornumber "
                    "AND SeI_RecordsTable_Pagebyteswritten = 88"),
              20);
    // Types come from the unit again: every input is a temperature input.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Sensors_Info WHERE SeI_Sensortype = 0"), 20);
    EXPECT_EQ(text("SELECT PmI_Powername FROM Powermonitoring_Info WHERE PmI_Powernumber = 1"),
              QStringLiteral("Γενική παροχή"));
    // The existing mains row keeps its name and is put in use, and the unit ends with 4 mains
    // rows.
    EXPECT_EQ(count("SELECT PmI_Used FROM Powermonitoring_Info WHERE PmI_Powernumber = 1"), 1);
    EXPECT_EQ(store::mainsRowCount(db(), kKnown), 4);
    // The grid shows the name the unit keeps.
    ASSERT_EQ(r.face.gridRowCount(), 1);
    // Column 4 holds the new port and column 7 the kept name.
    EXPECT_EQ(r.face.gridCell(0, 4), QStringLiteral("5"));
    EXPECT_EQ(r.face.gridCell(0, 7), kName);
}

TEST_F(Search, SecondClickStopsAfterTheCurrentAttemptAndWritesNothing)
{
    registerKnown(3, "VELTRANO-1C", 20);
    // The known unit is listed and in use before the search; a stopped search must leave both so.
    r.board.show(schedule::unitRows(store::unitsInUse(db())));
    r.bus.attach(1, config(kNew, "VELTRANO-2D"));
    r.bus.attach(2, config(QStringLiteral("C3000003"), "VELTRANO-2D"));
    Outcome second = Outcome::NotStarted;
    // The second click happens during the first attempt, so it only asks the search to stop.
    testsupport::atFirstWait(r.bus, [&] { second = click(); });

    // The first click's search ends cancelled once the current attempt finishes.
    EXPECT_EQ(click(), Outcome::Cancelled);

    EXPECT_EQ(second, Outcome::StopRequested);
    // The attempt on COM1 ran to its end; COM2 was never tried.
    EXPECT_GT(r.bus.unit(1)->commandsReceived().size(), 1u);
    EXPECT_TRUE(r.bus.unit(2)->commandsReceived().empty());
    EXPECT_TRUE(r.face.messages.empty());
    // Nothing is registered and the known unit keeps being in use, as the search writes only after
    // finishing all ports.
    EXPECT_FALSE(store::findRegisteredUnit(db(), kNew));
    EXPECT_TRUE(store::findRegisteredUnit(db(), kKnown)->used);
    ASSERT_EQ(r.face.gridRowCount(), 1);
    EXPECT_EQ(r.face.gridCell(0, 0), kKnown);
    EXPECT_TRUE(r.face.connectOn);
    EXPECT_TRUE(r.face.connectShown);
    EXPECT_EQ(r.face.detectText, QStringLiteral("Αναζήτηση συστημάτων"));
    EXPECT_EQ(r.face.caption, kBaseCaption);
    EXPECT_FALSE(r.engine.linkActive());
}

TEST_F(Search, CloseDuringASearchEndsTheProgramAtItsWindUpWithoutAMessage)
{
    r.bus.attach(1, config(kNew, "VELTRANO-2D"));
    bool endsNow = true;
    testsupport::atFirstWait(r.bus, [&] {
        // Asked mid-search, the exit decision defers the close until the search winds up.
        endsNow = r.engine.exitDecision();
        EXPECT_EQ(r.face.status, QStringLiteral("Τερματισμός. Παρακαλώ περιμένετε"));
    });

    EXPECT_EQ(click(), Outcome::Cancelled);

    EXPECT_FALSE(endsNow);
    // At wind-up the program quits with code 0 and shows no message.
    EXPECT_EQ(r.face.quitCode, 0);
    EXPECT_TRUE(r.face.messages.empty());
    // The database is closed at wind-up; a fresh connection shows the cancelled search registered
    // nothing.
    EXPECT_FALSE(db().isOpen());
    store::Database reopened = r.t.another();
    EXPECT_EQ(reopened.scalar("SELECT COUNT(*) FROM Systems_Info"), 0);
}

TEST_F(Search, DatabaseErrorIsToldWithTheUnitsRegisteredAndNot)
{
    r.bus.attach(1, config(kKnown, "VELTRANO-2D"));
    r.bus.attach(2, config(kNew, "VELTRANO-2D"));
    // The write fails only for the new unit's mains rows, so the known unit is registered first
    // and then the error hits.
    testsupport::addFailingWrite(db(), {"full_disk", "INSERT", "Powermonitoring_Info",
                                        "NEW.PmI_SyI_Serialnumber = 'B2000002'", "disk full"});

    EXPECT_EQ(click(), Outcome::RegistrationFailed);

    ASSERT_EQ(r.face.messages.size(), 1u);
    EXPECT_EQ(r.face.messages[0].icon, face::Icon::Critical);
    const QString& shown = r.face.messages[0].text;
    EXPECT_TRUE(shown.contains(QStringLiteral("disk full"))) << shown.toStdString();
    // The message ends with the units registered and those not, each list after a \r\n.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\r\nΚαταχωρίστηκαν: A1000001"
                                              "\r\nΔεν καταχωρίστηκαν: B2000002")))
        << shown.toStdString();
    // The failed unit's transaction left nothing behind.
    EXPECT_TRUE(store::findRegisteredUnit(db(), kKnown));
    // The new unit's whole registration is rolled back, sensors included.
    EXPECT_FALSE(store::findRegisteredUnit(db(), kNew));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Sensors_Info WHERE SeI_SyI_Serialnumber = 'B2000002'"),
              0);
    ASSERT_EQ(r.face.gridRowCount(), 1);
    EXPECT_EQ(r.face.detectText, QStringLiteral("Αναζήτηση συστημάτων"));
    EXPECT_FALSE(r.engine.linkActive());
}

TEST_F(Search, IsNotStartedWhileOnLine)
{
    r.addUnit(1, kKnown);
    // The engine is connected, so a search must not start.
    r.engine.connect();
    ASSERT_TRUE(r.engine.connected());

    EXPECT_EQ(click(), Outcome::NotStarted);
    // The link stays active and the button still offers to disconnect.
    EXPECT_TRUE(r.engine.linkActive());
    EXPECT_EQ(r.face.connectText, QStringLiteral("Αποσύνδεση"));
}

} // namespace
