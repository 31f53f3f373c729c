// The settings procedure against simulated units in virtual time: choosing the unit,
// the identity check, the security code, the read with its progress, the editor loop
// with the validation, and the end that always closes the port and gives the window
// back.

#include "settings/procedure.h"

#include "link/name_code.h"
#include "settings/population.h"
#include "settings/validation.h"
#include "support/rig.h"
#include "support/scripted_dialogs.h"
#include "support/settings_images.h"
#include "support/settings_rows.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using settings::Outcome;
using testsupport::ScriptedDialogs;

const QString kCode = QStringLiteral("20061975"); // the code of the installed block
const QString kSerial = QStringLiteral("A1000001");

// Counts how many of the unit's received commands carry the code of c.
int count(const std::vector<int>& commands, link::Command c)
{
    return static_cast<int>(std::count(commands.begin(), commands.end(), link::code(c)));
}

struct ProcedureRig : testsupport::Rig {
    // The procedure is built on the rig's database, engine, face, bus and clock. The hook runs at
    // each scripted dialog and clears disabledAtEveryDialog for good if the window was enabled at
    // that moment.
    ProcedureRig() : procedure({t.db, engine, face, bus, clock})
    {
        // The window must stay disabled for as long as any dialog shows.
        dialogs.onDialog = [this] { disabledAtEveryDialog &= !face.controls.windowEnabled; };
    }

    // Registers the unit with its inputs on comPort in the rig's database. It then attaches a
    // simulated unit there that holds the real-looking block for its model's layout, so a read
    // returns a known image.
    sim::Unit& add(int comPort, const QString& serial, const QString& model = "VELTRANO-1C",
                   int baud = 115200, const QString& name = {})
    {
        sim::UnitConfig cfg = testsupport::unitConfig(serial);
        cfg.model = model;
        cfg.baud = baud;
        store::RegisteredUnit row = testsupport::registration(cfg, comPort);
        row.name = name;
        testsupport::registerWithInputs(t.db, row);
        sim::Unit& unit = bus.attach(comPort, cfg);
        unit.settings().setImage(testsupport::realLookingImage(settings::layoutOf(model)));
        return unit;
    }

    Outcome click() { return procedure.editUnitSettings(dialogs); }

    // The end of every procedure: the window enabled again and the port free.
    void expectReleased(int comPort)
    {
        EXPECT_TRUE(face.controls.windowEnabled);
        EXPECT_FALSE(engine.linkActive());
        // Opening the port again succeeds only once the procedure has closed it.
        EXPECT_TRUE(bus.open(comPort, 115200) != nullptr) << "port still open";
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const auto& m : face.messages)
            texts << m.title + QStringLiteral(": ") + m.text;
        return texts;
    }

    settings::Procedure procedure;
    ScriptedDialogs dialogs;
    bool disabledAtEveryDialog = true;
};

QStringList readLabels()
{
    // These are the progress labels of a full read: the caption, then one percentage per block for
    // 16 blocks computed as b * 100 / 15 in integer division (b = 5 gives 33), then close.
    QStringList labels{QStringLiteral("show ") + settings::kReadCaption};
    for (int b = 0; b < 16; ++b)
        labels << QStringLiteral("%1 %").arg(b * 100 / 15);
    return labels << QStringLiteral("close");
}

TEST(SettingsProcedure, WithoutUnitsInUseOnlyTheFirstMessageShows)
{
    ProcedureRig r;
    // With no unit registered, only kNoUnits shows and no selection dialog opens.
    EXPECT_EQ(r.click(), Outcome::Failed);
    ASSERT_EQ(r.face.messages.size(), 1u);
    EXPECT_EQ(r.face.messages[0].title, settings::kSettingsTitle);
    EXPECT_EQ(r.face.messages[0].text, settings::kNoUnits);
    EXPECT_EQ(r.face.messages[0].icon, face::Icon::Warning);
    EXPECT_EQ(r.dialogs.selections, 0);
    EXPECT_TRUE(r.face.controls.windowEnabled);
}

TEST(SettingsProcedure, ListsEachUnitInUseWithItsExactLine)
{
    ProcedureRig r;
    r.add(5, kSerial, "VELTRANO-1C", 115200, QStringLiteral("Ψυγείο 2"));
    r.add(12, QStringLiteral("B2000002"), "VELTRANO-2D", 57600);
    // An empty choice cancels the selection dialog, so only the listed lines are checked.
    r.dialogs.choice = std::nullopt;
    EXPECT_EQ(r.click(), Outcome::Cancelled);
    // The description part is left out of a line when the unit has no name, as the second line
    // shows.
    EXPECT_EQ(r.dialogs.shownLines,
              QStringList({QStringLiteral("Σειριακός αριθμός:A1000001   Moντέλο:VELTRANO-1C   "
                                          "Αριθμός συστήματος:1   Περιγραφή:Ψυγείο 2   Θύρα "
                                          "επικοινωνίας:COM5"),
                           QStringLiteral("Σειριακός αριθμός:B2000002   Moντέλο:VELTRANO-2D   "
                                          "Αριθμός συστήματος:1   Θύρα επικοινωνίας:COM12")}));
    EXPECT_TRUE(r.disabledAtEveryDialog);
    // Nothing is sent to a unit before one is chosen.
    EXPECT_TRUE(r.bus.unit(5)->commandsReceived().empty());
    EXPECT_TRUE(r.face.messages.empty());
    r.expectReleased(5);
}

TEST(SettingsProcedure, ACodeThatIsNotFourToEightDigitsIsAskedAgainBeforeAnythingIsSent)
{
    ProcedureRig r;
    sim::Unit& unit = r.add(1, kSerial);
    // The codes are too short, too long, one with a letter, empty, and full-width digits. Each is
    // refused with a warning and the prompt repeats. The sixth prompt has no scripted code left
    // and cancels.
    r.dialogs.codes = {QStringLiteral("123"), QStringLiteral("123456789"), QStringLiteral("12a4"),
                       QString(), QStringLiteral("１２３４")};
    EXPECT_EQ(r.click(), Outcome::Cancelled);
    EXPECT_EQ(r.dialogs.codePrompts, 6);
    ASSERT_EQ(r.face.messages.size(), 5u);
    for (const auto& m : r.face.messages) {
        EXPECT_EQ(m.title, settings::kInvalidCodeTitle);
        EXPECT_EQ(m.text, settings::kInvalidCode);
        EXPECT_EQ(m.icon, face::Icon::Warning);
    }
    // Only the identity check reaches the unit, because none of the codes passed the format check.
    EXPECT_EQ(unit.commandsReceived(), std::vector<int>{link::code(link::Command::Identify)});
    r.expectReleased(1);
}

TEST(SettingsProcedure, AWrongCodeAtBlockZeroAsksAgainAndTheReadStartsAgainFromBlockZero)
{
    ProcedureRig r;
    sim::Unit& unit = r.add(1, kSerial);
    // 9999 is refused at block zero, and the second code starts the read over.
    r.dialogs.codes = {QStringLiteral("9999"), kCode};
    EXPECT_EQ(r.click(), Outcome::Cancelled); // the editor cancels
    EXPECT_EQ(r.messageTexts(), QStringList{settings::kSettingsTitle + ": Λάθος κωδικός !"});
    EXPECT_EQ(r.face.messages[0].icon, face::Icon::Critical);
    EXPECT_EQ(r.dialogs.codePrompts, 2);
    // The first read opens its progress dialog and closes it after the refusal. A full read then
    // runs with all its labels.
    EXPECT_EQ(r.dialogs.progress,
              QStringList({QStringLiteral("show ") + settings::kReadCaption, "close"})
                  + readLabels());
    // That is one refused request for block zero plus the 16 blocks of the full read.
    EXPECT_EQ(count(unit.commandsReceived(), link::Command::ReadSettingsBlock), 17);
    // The editor shows the whole block as the unit holds it, for the unit's caption.
    ASSERT_EQ(r.dialogs.shownContents.size(), 1u);
    // The editor is shown once, with exactly what populate makes of the unit's block.
    EXPECT_EQ(r.dialogs.shownContents[0],
              settings::populate(unit.settings().image(), "VELTRANO-1C"));
    EXPECT_TRUE(r.dialogs.shownContents[0].clockFromComputer);
    // The editor caption is kEditorCaption followed by the unit's line from the selection list.
    EXPECT_EQ(r.dialogs.captions, QStringList{settings::kEditorCaption + r.dialogs.shownLines[0]});
    r.expectReleased(1);
}

TEST(SettingsProcedure, AnotherUnitOnThePortIsRefusedBeforeTheCodeIsAsked)
{
    ProcedureRig r;
    sim::Unit& unit = r.add(5, kSerial);
    // The unit answers the identity check with a serial other than the registered one.
    unit.setReportedSerial(QStringLiteral("A1000099"));
    EXPECT_EQ(r.click(), Outcome::Failed);
    ASSERT_EQ(r.face.messages.size(), 1u);
    EXPECT_EQ(r.face.messages[0].text,
              QStringLiteral("Εντοπίστηκε σύστημα με διαφορετικό αριθμό σειράς (serial number) "
                             "στη θύρα επικοινωνίας COM5.\r\nΠαρακαλώ εκτελέστε την λειτουργία "
                             "'Αναζήτηση συστημάτων'."));
    EXPECT_EQ(r.face.messages[0].icon, face::Icon::Warning);
    // The mismatch ends the procedure before the code prompt, with only Identify sent.
    EXPECT_EQ(r.dialogs.codePrompts, 0);
    EXPECT_EQ(unit.commandsReceived(), std::vector<int>{link::code(link::Command::Identify)});
    r.expectReleased(5);
}

TEST(SettingsProcedure, APortThatDoesNotOpenIsACommunicationProblem)
{
    ProcedureRig r;
    r.add(3, kSerial);
    // A busy port fails to open. It is freed again before expectReleased, which opens it.
    r.bus.setBusy(3, true);
    EXPECT_EQ(r.click(), Outcome::Failed);
    EXPECT_EQ(r.messageTexts(),
              QStringList{settings::kSettingsTitle + ": " + settings::kPortProblem});
    EXPECT_EQ(r.face.messages[0].icon, face::Icon::Critical);
    r.bus.setBusy(3, false);
    r.expectReleased(3);
}

// One way to spoil a unit, with the message, icon and number of code prompts expected before the
// procedure fails.
struct ExchangeCase {
    const char* what;
    std::function<void(sim::Unit&)> spoil;
    QString message;
    face::Icon icon;
    int codePrompts;
};

class ReadFailure : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(ReadFailure, EndsWithItsMessageAndTheWindowBack)
{
    const ExchangeCase& c = GetParam();
    ProcedureRig r;
    sim::Unit& unit = r.add(1, kSerial);
    c.spoil(unit);
    r.dialogs.codes = {kCode};
    // A confirming edit is scripted so that a write would follow if the editor were reached. The
    // checks below show that neither happens.
    r.dialogs.edits = {ScriptedDialogs::confirm()};
    EXPECT_EQ(r.click(), Outcome::Failed);
    EXPECT_EQ(r.messageTexts(), QStringList{settings::kSettingsTitle + ": " + c.message});
    EXPECT_EQ(r.face.messages[0].icon, c.icon);
    EXPECT_EQ(r.dialogs.codePrompts, c.codePrompts);
    EXPECT_TRUE(r.dialogs.shownContents.empty());
    // If the read's progress dialog opened, it was closed again.
    EXPECT_TRUE(r.dialogs.progress.isEmpty() || r.dialogs.progress.back() == "close");
    EXPECT_EQ(count(unit.commandsReceived(), link::Command::StartSettingsWrite), 0);
    r.expectReleased(1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadFailure,
    ::testing::Values(
        ExchangeCase{"unit in its own menu",
                     [](sim::Unit& u) { u.setFault(sim::Fault::Programming, -1, 7); },
                     settings::kUnitProgramming, face::Icon::Warning, 0},
        ExchangeCase{"unit silent", [](sim::Unit& u) { u.setFault(sim::Fault::NoAnswer); },
                     settings::kCommunicationProblem, face::Icon::Critical, 0},
        ExchangeCase{"read not supported", [](sim::Unit& u) { u.setUnsupported({20}); },
                     settings::kNotSupported, face::Icon::Warning, 1},
        ExchangeCase{"read answered 1", [](sim::Unit& u) { u.settings().setReadFailure(true); },
                     settings::kCommunicationProblem, face::Icon::Critical, 1},
        ExchangeCase{"bad replies to the read",
                     [](sim::Unit& u) { u.setFault(sim::Fault::BadReplyCheck, -1, 20); },
                     settings::kCommunicationProblem, face::Icon::Critical, 1}));

TEST(SettingsProcedure, AUnitThatFallsSilentMidReadEndsItWithTheCommunicationMessage)
{
    ProcedureRig r;
    sim::Unit& unit = r.add(1, kSerial);
    // The hook runs at every wait on the bus. Once six block requests have arrived, the unit stops
    // answering.
    r.bus.setWaitHook([&unit] {
        if (count(unit.commandsReceived(), link::Command::ReadSettingsBlock) == 6)
            unit.setFault(sim::Fault::NoAnswer);
    });
    r.dialogs.codes = {kCode};
    EXPECT_EQ(r.click(), Outcome::Failed);
    EXPECT_EQ(r.messageTexts(),
              QStringList{settings::kSettingsTitle + ": " + settings::kCommunicationProblem});
    // The last label before close is 33 %, that of b = 5 in readLabels.
    EXPECT_EQ(r.dialogs.progress.mid(r.dialogs.progress.size() - 2),
              QStringList({QStringLiteral("33 %"), QStringLiteral("close")}));
    EXPECT_TRUE(r.dialogs.shownContents.empty());
    // Hook and fault are removed before the release check so that it does not run under them.
    r.bus.setWaitHook({});
    unit.clearFaults();
    r.expectReleased(1);
}

TEST(SettingsProcedure, CancellingTheEditorWritesNothingAndClosesThePort)
{
    ProcedureRig r;
    sim::Unit& unit = r.add(1, kSerial);
    const settings::Image before = unit.settings().image();
    // The registration rows are kept to show that cancelling leaves the database unchanged.
    const QStringList rows = testsupport::registrationRows(r.t.db);
    r.dialogs.codes = {kCode};
    EXPECT_EQ(r.click(), Outcome::Cancelled);
    // The 16 block reads plus Identify make the 17 commands, so nothing is written.
    EXPECT_EQ(count(unit.commandsReceived(), link::Command::ReadSettingsBlock), 16);
    EXPECT_EQ(unit.commandsReceived().size(), 17u);
    EXPECT_EQ(unit.settings().image(), before);
    EXPECT_EQ(testsupport::registrationRows(r.t.db), rows);
    EXPECT_TRUE(r.face.messages.empty());
    EXPECT_TRUE(r.disabledAtEveryDialog);
    r.expectReleased(1);
}

TEST(SettingsProcedure, AFailedRuleShowsItsMessageAndTheEditorAgainWithWhatWasEntered)
{
    ProcedureRig r;
    sim::Unit& unit = r.add(1, kSerial);
    const settings::Image before = unit.settings().image();
    r.dialogs.codes = {kCode};
    // The first edit breaks two rules, but only the first failing rule is reported: the logging
    // rate of the third input, named as 3.
    r.dialogs.edits = {ScriptedDialogs::confirm([](settings::Contents& c) {
                           c.inputs[2].loggingRate = QStringLiteral("1441");
                           c.phones[0] = QStringLiteral("2310 555");
                       }),
                       ScriptedDialogs::confirm([](settings::Contents& c) {
                           c.inputs[2].loggingRate = QStringLiteral("1440");
                       })};
    EXPECT_EQ(r.click(), Outcome::Cancelled); // the third showing cancels
    ASSERT_EQ(r.face.messages.size(), 2u);
    EXPECT_EQ(r.face.messages[0].title, settings::kValidationTitle);
    EXPECT_EQ(r.face.messages[0].text, settings::kLoggingRateMessage + "3 !");
    EXPECT_EQ(r.face.messages[0].icon, face::Icon::Warning);
    EXPECT_EQ(r.face.messages[1].text, settings::kPhoneMessage + "1" + settings::kPhoneMessageEnd);
    // Each repeated showing starts from what was last entered, not from the block. The second
    // still has 1441, and the third still has the bad phone.
    ASSERT_EQ(r.dialogs.shownContents.size(), 3u);
    EXPECT_EQ(r.dialogs.shownContents[1].inputs[2].loggingRate, QStringLiteral("1441"));
    EXPECT_EQ(r.dialogs.shownContents[2].phones[0], QStringLiteral("2310 555"));
    EXPECT_EQ(count(unit.commandsReceived(), link::Command::StartSettingsWrite), 0);
    EXPECT_EQ(unit.settings().image(), before);
    r.expectReleased(1);
}

TEST(SettingsProcedure, AnExitAskedForDuringTheReadEndsItAtTheNextPieceAndThenTheProgram)
{
    ProcedureRig r;
    sim::Unit& unit = r.add(1, kSerial);
    r.bus.setWaitHook([&] {
        // An exit is asked for once, after the third block request. The exitRequested test keeps
        // the hook from asking again.
        if (count(unit.commandsReceived(), link::Command::ReadSettingsBlock) == 3
            && !r.engine.exitRequested())
            (void)r.engine.exitDecision();
    });
    r.dialogs.codes = {kCode};
    EXPECT_EQ(r.click(), Outcome::Cancelled);
    // The read stops at the third block request, and the program quits with code 0 instead of
    // opening the editor.
    EXPECT_EQ(count(unit.commandsReceived(), link::Command::ReadSettingsBlock), 3);
    EXPECT_EQ(r.face.quitCode, 0);
    EXPECT_TRUE(r.dialogs.shownContents.empty());
}

TEST(SettingsProcedure, NotWhileOnLine)
{
    ProcedureRig r;
    r.add(1, kSerial);
    // An on-line connection keeps the procedure from starting at all.
    r.engine.connect();
    ASSERT_TRUE(r.engine.connected());
    EXPECT_EQ(r.click(), Outcome::NotStarted);
    EXPECT_EQ(r.dialogs.selections, 0);
}

} // namespace
