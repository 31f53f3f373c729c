// The window as the program runs it: start-up through the window, the option item,
// and quitting off line and on line with simulated units in virtual time.

#include "app/preferences.h"
#include "app/run.h"
#include "app/startup.h"
#include "link/unit_commands.h"
#include "polling/poller.h"
#include "support/server_fixture.h"
#include "ui/mainfrm.h"
#include "ui/window_support.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using schedule::TimerId;
using testsupport::unit;

const QString kSerial = QStringLiteral("A1000001");
// The question shown before quitting, checked for both the menu item and the operator's close.
const QString kQuitQuestion =
    QStringLiteral("Είστε βέβαιοι ότι θέλετε να τερματίσετε την εφαρμογή VELTRANO Server plus ;");

// Each test builds a data folder and a simulated bus, starts the server with the window attached,
// and drives the window.
class Shell : public ::testing::Test, private uitest::WithApplication {
  protected:
    void SetUp() override
    {
        // Records the code of each quitRequested signal, so the tests can check that quitting is
        // announced exactly once.
        QObject::connect(&window, &ui::Mainfrm::quitRequested,
                         [this](int code) { quitSignals.push_back(code); });
    }

    // A sound unit, registered and wired to COM1.
    void addUnit(testsupport::InputRows rows = {})
    {
        // Registers the unit at position 1 with the given input rows and attaches a matching
        // simulated unit there; one test passes rows that start-up reports as a database problem.
        folder.addUnit(unit(kSerial), 1, rows);
        plant.bus.attach(1, unit(kSerial));
    }

    void start()
    {
        // attachWindow is passed here, and the tests expect the window shown and filled once this
        // returns.
        started = app::startServer(folder.path(), plant.parts(window), app::attachWindow(window));
        ASSERT_EQ(started.status, app::StartupStatus::Running);
        window.setEngine(&engine());
        window.setDetection(&started.server->detection());
    }

    schedule::Engine& engine() { return started.server->engine(); }
    QPushButton& connectButton() { return *window.findChild<QPushButton*>("cmd_Connect"); }
    QPushButton& detectButton() { return *window.findChild<QPushButton*>("cmd_Detect"); }
    QString status() { return window.findChild<QLabel*>("Label1")->text(); }
    QAction& item(const char* name) { return *window.findChild<QAction*>(name); }
    std::size_t commandsSeen() { return plant.bus.unit(1)->commandsReceived().size(); }
    // Reads the stored option straight from the user-scope settings store, as "1" or "0", rather
    // than through the application's reader.
    QString storedOption()
    {
        return QSettings(QSettings::UserScope, QStringLiteral("VELTRANO"),
                         QStringLiteral("VELTRANO Server plus"))
            .value(QStringLiteral("Misc/AutoConnect"))
            .toString();
    }
    // Opens the data folder afresh and reads the unit's online flag as stored, not as shown.
    int onlineInFile()
    {
        store::Database db = folder.open();
        return store::findRegisteredUnit(db, kSerial)->online;
    }

    // Declared first, so it is constructed before anything reads preferences and destroyed after
    // everything else.
    testsupport::PrivatePreferences preferences;
    testsupport::DataFolder folder;
    testsupport::Plant plant;
    ui::Mainfrm window;
    uitest::BoxAnswerer answerer;
    app::Startup started;
    std::vector<int> quitSignals;
};

TEST_F(Shell, StartUpShowsTheWindowWithTheUnitsListed)
{
    addUnit();
    start();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VELTRANO Server plus v1.12"));
    EXPECT_TRUE(status().isEmpty());
    EXPECT_TRUE(connectButton().isVisible());
    EXPECT_TRUE(connectButton().isEnabled());
    EXPECT_TRUE(window.findChild<QPushButton*>("cmd_Detect")->isVisible());
    EXPECT_FALSE(item("AutoConnect_setting").isChecked());
    ASSERT_EQ(uitest::gridRowCount(window), 1);
    EXPECT_EQ(uitest::gridCell(window, 0, 0), kSerial);
    // Column 0 holds the serial and column 8 the on-line state, "ΟΧΙ" while not connected.
    EXPECT_EQ(uitest::gridCell(window, 0, 8), QStringLiteral("ΟΧΙ"));
    EXPECT_TRUE(answerer.seen.empty());
}

TEST_F(Shell, DatabaseProblemIsACriticalBoxAndConnectingStaysOff)
{
    // These input rows make start-up report a database problem: one critical box, the unit still
    // listed, and the connect button shown but disabled.
    addUnit({19, 4});
    start();
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, QStringLiteral("VELTRANO Server plus"));
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.seen[0].text,
              QStringLiteral("Εντοπίστικαν προβλήματα στη βάση δεδομένων της εφαρμογής. "
                             "Παρακαλώ εκτελέστε την <<Αναζήτηση συστημάτων>>"));
    EXPECT_EQ(uitest::gridRowCount(window), 1);
    EXPECT_TRUE(connectButton().isVisible());
    EXPECT_FALSE(connectButton().isEnabled());
}

TEST_F(Shell, OptionOnConnectsAtStartWithoutAClick)
{
    addUnit();
    // Written before start, so start-up reads the option and connects with no click.
    app::writeAutoConnect(true);
    start();
    EXPECT_TRUE(item("AutoConnect_setting").isChecked());
    EXPECT_TRUE(app::autoConnect(*started.server));
    EXPECT_EQ(connectButton().text(), QStringLiteral("Αποσύνδεση"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VELTRANO Server plus v1.12 / Σε σύνδεση"));
    EXPECT_EQ(uitest::gridCell(window, 0, 8), QStringLiteral("ΝΑΙ"));
    // linkActive confirms that the connection is real, not only the button caption.
    EXPECT_TRUE(engine().linkActive());
}

TEST_F(Shell, SwitchingTheOptionStoresItAndDoesNotConnect)
{
    addUnit();
    start();
    // Each trigger flips the option and stores it at once: on stores "1", off stores "0".
    item("AutoConnect_setting").trigger();
    EXPECT_TRUE(item("AutoConnect_setting").isChecked());
    EXPECT_EQ(storedOption(), QStringLiteral("1"));
    EXPECT_TRUE(app::readAutoConnect());
    item("AutoConnect_setting").trigger();
    EXPECT_FALSE(item("AutoConnect_setting").isChecked());
    EXPECT_EQ(storedOption(), QStringLiteral("0"));

    // Turning it on again while running only stores it; no link starts and no command reaches the
    // unit.
    item("AutoConnect_setting").trigger();
    EXPECT_FALSE(engine().linkActive());
    EXPECT_EQ(connectButton().text(), QStringLiteral("Σύνδεση"));
    EXPECT_EQ(commandsSeen(), 0u);
    EXPECT_TRUE(answerer.seen.empty());
}

TEST_F(Shell, OffLineExitConfirmedEndsAtOnce)
{
    addUnit();
    start();
    // With no script, the answerer lets the question pass as confirmed, so the program ends: exit
    // status 0, one quit signal, window hidden, database closed.
    item("Terminateprg").trigger();

    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, QStringLiteral("VELTRANO Server plus"));
    EXPECT_EQ(answerer.seen[0].text, kQuitQuestion);
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(answerer.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(window.exitStatus(), 0);
    EXPECT_EQ(quitSignals, std::vector<int>{0});
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(started.server->database().isOpen());
}

TEST_F(Shell, OffLineAnsweringNoChangesNothing)
{
    addUnit();
    start();
    // Two No answers: one for the menu item and one for the operator's close that follows.
    answerer.script = {QMessageBox::No, QMessageBox::No};
    item("Terminateprg").trigger();
    EXPECT_FALSE(uitest::closeByOperator(window));

    EXPECT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[1].text, kQuitQuestion);
    // exitStatus() tests false here, unlike the 0 it equals once the program has ended.
    EXPECT_FALSE(window.exitStatus());
    EXPECT_TRUE(quitSignals.empty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(started.server->database().isOpen());
    EXPECT_TRUE(connectButton().isEnabled());
    EXPECT_TRUE(status().isEmpty());
}

// Both questions of the window offer Greek answers beside their Greek text.
TEST_F(Shell, QuestionsOfferGreekAnswers)
{
    addUnit();
    start();
    // Connecting first makes the next click on the button ask about disconnecting.
    connectButton().click();
    ASSERT_TRUE(engine().linkActive());
    answerer.script = {QMessageBox::No, QMessageBox::No};

    // Both questions are answered No, so the link stays up and the program keeps running.
    connectButton().click();
    item("Terminateprg").trigger();

    ASSERT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[0].text, QStringLiteral("Είστε βέβαιοι ότι θέλετε να αποσυνδεθείτε ;"));
    EXPECT_EQ(answerer.seen[1].text, kQuitQuestion);
    const uitest::Captions greek = {{QMessageBox::Yes, QStringLiteral("Ναι")},
                                    {QMessageBox::No, QStringLiteral("Όχι")}};
    for (const uitest::Box& box : answerer.seen)
        EXPECT_EQ(box.captions, greek) << box.text.toStdString();
    EXPECT_TRUE(engine().linkActive());
    EXPECT_FALSE(window.exitStatus());
}

TEST_F(Shell, OffLineCloseByTheSystemAsksNothingAndEnds)
{
    addUnit();
    start();
    // A close not made by the operator while off line asks nothing and ends the program at once.
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(answerer.seen.empty());
    EXPECT_EQ(window.exitStatus(), 0);
    EXPECT_FALSE(started.server->database().isOpen());
}

TEST_F(Shell, SearchButtonShowsTheSearchAndThenTheUnitsFound)
{
    // The unit is only on the bus at position 2 and not registered, so connecting starts disabled
    // and the search must find it.
    plant.bus.attach(2, unit(kSerial));
    start();
    ASSERT_FALSE(connectButton().isEnabled());
    // The checks run at the search's first wait on the bus, while the search is still in progress.
    testsupport::atFirstWait(plant.bus, [&] {
        EXPECT_EQ(detectButton().text(), QStringLiteral("Ακύρωση αναζήτησης"));
        EXPECT_EQ(window.windowTitle(),
                  QStringLiteral("VELTRANO Server plus v1.12 / Αναζήτηση συστημάτων"));
        EXPECT_FALSE(connectButton().isVisible());
        EXPECT_FALSE(item("Changesettings").isEnabled());
        EXPECT_EQ(status(), QStringLiteral("Παρακαλώ περιμένετε (COM2, 115200 bps)"));
    });

    // This click starts the search; the checks above run inside it, and the completion box marks
    // its end.
    detectButton().click();

    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, QStringLiteral("Η ΔΙΑΔΙΚΑΣΙΑ ΕΝΤΟΠΙΣΜΟΥ ΟΛΟΚΛΗΡΩΘΗΚΕ"));
    EXPECT_EQ(answerer.seen[0].title, QStringLiteral("VELTRANO Server plus"));
    ASSERT_EQ(uitest::gridRowCount(window), 1);
    EXPECT_EQ(uitest::gridCell(window, 0, 0), kSerial);
    // Column 4 shows the position the unit was found at.
    EXPECT_EQ(uitest::gridCell(window, 0, 4), QStringLiteral("2"));
    EXPECT_EQ(detectButton().text(), QStringLiteral("Αναζήτηση συστημάτων"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VELTRANO Server plus v1.12"));
    EXPECT_TRUE(connectButton().isVisible());
    EXPECT_TRUE(connectButton().isEnabled());
    EXPECT_TRUE(item("Changesettings").isEnabled());
    EXPECT_TRUE(status().isEmpty());

    // The units found go on line with the next click.
    connectButton().click();
    EXPECT_EQ(uitest::gridCell(window, 0, 8), QStringLiteral("ΝΑΙ"));
}

TEST_F(Shell, SecondClickOnTheSearchButtonCancelsIt)
{
    addUnit();
    plant.bus.attach(2, unit(QStringLiteral("B2000002")));
    start();
    // Clicking again at the first wait cancels the search before the unregistered unit at position
    // 2 is ever addressed.
    testsupport::atFirstWait(plant.bus, [&] { detectButton().click(); });

    detectButton().click();

    // A cancelled search shows no completion box and leaves only the registered unit listed.
    EXPECT_TRUE(answerer.seen.empty());
    ASSERT_EQ(uitest::gridRowCount(window), 1);
    EXPECT_EQ(uitest::gridCell(window, 0, 0), kSerial);
    EXPECT_TRUE(plant.bus.unit(2)->commandsReceived().empty());
    EXPECT_EQ(detectButton().text(), QStringLiteral("Αναζήτηση συστημάτων"));
    EXPECT_TRUE(connectButton().isEnabled());
    EXPECT_FALSE(engine().linkActive());
}

// Who asks to close: the operator, who is questioned first, or the system, which is not.
struct OnLineCase {
    const char* who;
    bool byOperator;
};

class OnLineClose : public Shell, public ::testing::WithParamInterface<OnLineCase> {};

TEST_P(OnLineClose, WindowStaysUntilTheNextCycleHasRunInFull)
{
    const OnLineCase c = GetParam();
    addUnit();
    start();
    // Each visit talks to the unit, so that a cycle leaves a trace in what it received.
    started.server->poller().setSteps(
        {{QStringLiteral("identity"),
          [](polling::VisitContext& visit) { return link::readIdentity(visit.line).result; },
          true}});
    connectButton().click();
    ASSERT_TRUE(engine().linkActive());
    ASSERT_TRUE(plant.timers.isActive(TimerId::SystemScan));
    // The first cycle has run on connecting; its commands are the baseline.
    const std::size_t afterFirstCycle = commandsSeen();

    // While on line, neither close succeeds: the engine is asked to exit, the database stays open
    // and the connect button is disabled until the cycle ends.
    const bool closed = c.byOperator ? uitest::closeByOperator(window) : window.close();
    EXPECT_FALSE(closed);
    EXPECT_EQ(answerer.seen.size(), c.byOperator ? 1u : 0u);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(status(), QStringLiteral("Τερματισμός. Παρακαλώ περιμένετε"));
    EXPECT_FALSE(connectButton().isEnabled());
    EXPECT_TRUE(engine().exitRequested());
    EXPECT_FALSE(window.exitStatus());
    EXPECT_TRUE(started.server->database().isOpen());

    // Once asked, a second request changes nothing.
    EXPECT_FALSE(window.close());

    // Advancing the virtual clock by one scan interval and firing the timer runs the second cycle
    // in full; only after it does the program end.
    plant.clock.advance(plant.timers.interval(TimerId::SystemScan));
    engine().onTimer(TimerId::SystemScan);

    EXPECT_GT(commandsSeen(), afterFirstCycle);
    EXPECT_EQ(engine().cyclesRun(), 2);
    EXPECT_EQ(window.exitStatus(), 0);
    EXPECT_EQ(quitSignals, std::vector<int>{0});
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(started.server->database().isOpen());
    // On the way out, the unit is marked off line both in the grid and in the data folder.
    EXPECT_EQ(uitest::gridCell(window, 0, 8), QStringLiteral("ΟΧΙ"));
    EXPECT_EQ(onlineInFile(), 0);
}

// The name generator uses the who field, so the cases are named operator and system.
INSTANTIATE_TEST_SUITE_P(Who, OnLineClose,
                         ::testing::Values(OnLineCase{"operator", true},
                                           OnLineCase{"system", false}),
                         [](const auto& p) { return std::string(p.param.who); });

} // namespace
