// The small windows of the settings procedure as the operator meets them, and the
// whole procedure through the window against a simulated unit in virtual time.

#include "app/startup.h"
#include "settings/procedure.h"
#include "settings/validation.h"
#include "support/server_fixture.h"
#include "support/settings_images.h"
#include "ui/editor_support.h"
#include "ui/mainfrm.h"
#include "ui/settings_dialogs.h"
#include "ui/settings_window_dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The serial of the one unit the fixture registers and simulates.
const QString kSerial = QStringLiteral("A1000001");
// The security code the simulated unit accepts in these tests; "9999" is refused.
const QString kCode = QStringLiteral("20061975");

// WithApplication, inherited privately, supplies the application the widgets need.
class SmallDialogs : public ::testing::Test, private uitest::WithApplication {};

TEST_F(SmallDialogs, SystemSelectFrmMarksOnlyAConfirmedChoice)
{
    ui::SystemSelectFrm frm;
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Αλλαγή Ρυθμίσεων"));
    EXPECT_EQ(frm.promptLabel->text(), QStringLiteral("Παρακαλώ επιλέξτε σύστημα:"));
    EXPECT_FALSE(frm.unitList->isEditable());
    EXPECT_EQ(frm.okButton->text(), QStringLiteral("\u039F\u039A")); // omicron, kappa
    EXPECT_EQ(frm.cancelButton->text(), QStringLiteral("Άκυρο"));
    frm.unitList->addItems({QStringLiteral("α"), QStringLiteral("β")});
    frm.show();
    // Showing the form alone leaves no confirmation marker.
    EXPECT_FALSE(ui::confirmed(frm.unitList));

    // "Άκυρο" after choosing an entry: no marker, whatever entry is selected.
    frm.unitList->setCurrentIndex(1);
    frm.cancelButton->click();
    EXPECT_FALSE(frm.isVisible());
    // Cancel hides the form and leaves no marker, even with entry 1 selected.
    EXPECT_FALSE(ui::confirmed(frm.unitList));

    frm.show();
    frm.okButton->click();
    EXPECT_FALSE(frm.isVisible());
    // Only OK marks the list as confirmed, and the selection made before it stays at 1.
    EXPECT_TRUE(ui::confirmed(frm.unitList));
    EXPECT_EQ(frm.unitList->currentIndex(), 1);
}

TEST_F(SmallDialogs, PasswordInputFrmConfirmsAnEmptyCodeAsWell)
{
    ui::PasswordInputFrm frm;
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Εισαγωγή κωδικού"));
    EXPECT_EQ(frm.promptLabel->text(),
              QStringLiteral("Παρακαλώ εισάγετε τον κωδικό ασφαλείας του συστήματος:"));
    EXPECT_EQ(frm.okButton->text(), QStringLiteral("ΟΚ"));
    frm.show();
    EXPECT_EQ(frm.codeField->palette().color(QPalette::Base), QColor(Qt::white));
    frm.okButton->click();
    // OK confirms even with nothing typed, so confirmation does not imply a non-empty code.
    EXPECT_TRUE(ui::confirmed(frm.codeField));
    EXPECT_TRUE(frm.codeField->text().isEmpty());

    ui::PasswordInputFrm fresh;
    fresh.show();
    fresh.codeField->setText(QStringLiteral("1234"));
    // A fresh form is used so that no marker from the first one carries over; Cancel after typing
    // still leaves none.
    fresh.cancelButton->click();
    EXPECT_FALSE(fresh.isVisible());
    EXPECT_FALSE(ui::confirmed(fresh.codeField));
}

TEST_F(SmallDialogs, WaitFrmHasNoButtonsAndStaysUntilItsOwnerUnloadsIt)
{
    QWidget owner;
    // The wait form is created as a child of the given owner, which is how the test finds it.
    ui::WindowSettingsDialogs dialogs(&owner);
    dialogs.showProgress(QStringLiteral("Ανάγνωση ρυθμίσεων από το σύστημα"));
    auto* frm = owner.findChild<ui::WaitFrm*>();
    ASSERT_NE(frm, nullptr);
    EXPECT_TRUE(frm->isVisible());
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Ανάγνωση ρυθμίσεων από το σύστημα"));
    EXPECT_EQ(frm->messageLabel->text(), QStringLiteral("Παρακαλώ περιμένετε"));
    EXPECT_EQ(frm->percentLabel->text(), QStringLiteral("0 %"));
    EXPECT_TRUE(frm->findChildren<QPushButton*>().isEmpty());
    // With no buttons and an operator close refused, only the owner's closeProgress can take the
    // form down.
    EXPECT_FALSE(uitest::closeByOperator(*frm));
    EXPECT_TRUE(frm->isVisible());
    dialogs.setProgress(QStringLiteral("13 %"));
    EXPECT_EQ(frm->percentLabel->text(), QStringLiteral("13 %"));
    dialogs.closeProgress();
    // After closeProgress, no WaitFrm child of the owner remains.
    EXPECT_EQ(owner.findChild<ui::WaitFrm*>(), nullptr);
}

class SettingsThroughTheWindow : public ::testing::Test, private uitest::WithApplication {
  protected:
    // Registers the unit at position 1 and attaches a simulated unit with the same serial at bus
    // position 1, loads its settings image, then starts the server. The window gets the engine and
    // settings only after start-up reports Running, since both belong to the server.
    void start()
    {
        folder.addUnit(testsupport::unit(kSerial), 1);
        sim::Unit& unit = plant.bus.attach(1, testsupport::unit(kSerial));
        unit.settings().setImage(testsupport::realLookingImage(settings::Layout::TwentyInputs));
        started = app::startServer(folder.path(), plant.parts(window));
        ASSERT_EQ(started.status, app::StartupStatus::Running);
        window.setEngine(&started.server->engine());
        window.setSettings(&started.server->settings());
        window.show();
    }
    sim::Unit& unit() { return *plant.bus.unit(1); }
    // The menu action that begins the settings procedure.
    QAction& item() { return *window.findChild<QAction*>(QStringLiteral("Changesettings")); }

    // A step on a dialog of the procedure: notes whether the main window is held.
    template <typename Form> void on(const char* name, std::function<void(Form&)> act)
    {
        // Each step first notes whether the main window's central widget and menu bar are both
        // disabled; the &= makes a single failure stick for the rest of the test.
        script.on(QString::fromLatin1(name), [this, act](QWidget& w) {
            heldAtEveryDialog &=
                !window.centralWidget()->isEnabled() && !window.menuBar()->isEnabled();
            act(static_cast<Form&>(w));
        });
    }
    // Records every line offered by the unit list; a negative position cancels instead of
    // choosing.
    void choose(int position)
    {
        on<ui::SystemSelectFrm>("SystemSelectFrm", [this, position](ui::SystemSelectFrm& f) {
            for (int i = 0; i < f.unitList->count(); ++i)
                lines << f.unitList->itemText(i);
            if (position < 0) {
                uitest::clickLater(f.cancelButton);
                return;
            }
            f.unitList->setCurrentIndex(position);
            uitest::clickLater(f.okButton);
        });
    }
    void type(const QString& code)
    {
        on<ui::PasswordInputFrm>("PasswordInputFrm", [code](ui::PasswordInputFrm& f) {
            f.codeField->setText(code);
            uitest::clickLater(f.okButton);
        });
    }
    // The editor: the system number typed, then "ΟΚ" (Yes to its question follows).
    void systemNumber(const QString& number)
    {
        on<QDialog>("SystemSettingsFrm", [number](QDialog& f) {
            uitest::child<QLineEdit>(f, QStringLiteral("Text14"))->setText(number);
            uitest::clickLater(uitest::child<QPushButton>(f, QStringLiteral("Command1")));
        });
        // Queued after the editor step, so it answers the question that follows the editor's OK.
        script.answer(QMessageBox::Yes);
    }

    testsupport::PrivatePreferences preferences;
    testsupport::DataFolder folder;
    testsupport::Plant plant;
    ui::Mainfrm window;
    uitest::ModalScript script;
    app::Startup started;
    QStringList lines;
    bool heldAtEveryDialog = true;
};

TEST_F(SettingsThroughTheWindow, AWrongCodeThenTheRightOneReadsEditsAndWritesTheBlock)
{
    // Steps are queued in the order the dialogs appear. First the choice, then the wrong code with
    // its error box and the right code. Then an editor pass with "0" that fails a rule, the rule's
    // box, and a second pass with "42".
    start();
    choose(0);
    type(QStringLiteral("9999"));
    script.answer(QMessageBox::Ok);
    type(kCode);
    // A failed rule keeps the editor open with what was typed.
    systemNumber(QStringLiteral("0"));
    script.answer(QMessageBox::Ok);
    systemNumber(QStringLiteral("42"));
    item().trigger();

    EXPECT_TRUE(script.done());
    EXPECT_EQ(lines,
              QStringList{QStringLiteral("Σειριακός αριθμός:A1000001   Moντέλο:VELTRANO-1C   "
                                         "Αριθμός συστήματος:1   Περιγραφή:Ψυγείο 1   Θύρα "
                                         "επικοινωνίας:COM1")});
    EXPECT_TRUE(heldAtEveryDialog);
    // The four boxes are the wrong-code error, the question after the first editor pass, the
    // rule's message, and the question after the second pass. The rule box is index 2 because the
    // question comes before it.
    ASSERT_EQ(script.boxes.size(), 4u);
    EXPECT_EQ(script.boxes[0].title, QStringLiteral("Αλλαγή ρυθμίσεων"));
    EXPECT_EQ(script.boxes[0].text, QStringLiteral("Λάθος κωδικός !"));
    EXPECT_EQ(script.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(script.boxes[2].title, settings::kValidationTitle);
    EXPECT_EQ(script.boxes[2].text, settings::kSystemNumberMessage);
    // The editor's title joins a fixed prefix with the line chosen in the list.
    const QString caption = QStringLiteral("Ρυθμίσεις / ") + lines.value(0);
    EXPECT_NE(std::find(script.titles.begin(), script.titles.end(), caption), script.titles.end());

    const std::vector<int> commands = unit().commandsReceived();
    // Only the last three commands are checked, and in this order.
    EXPECT_EQ(std::vector<int>(commands.end() - 3, commands.end()), (std::vector<int>{11, 19, 10}));
    // The number typed in the editor reached both the unit's configuration and the registered unit
    // in the data folder.
    EXPECT_EQ(unit().config().location, 42);
    store::Database db = folder.open();
    EXPECT_EQ(store::findRegisteredUnit(db, kSerial)->locationNumber, 42);
    EXPECT_NE(store::findRegisteredUnit(db, kSerial)->name, QStringLiteral("Ψυγείο 1"));

    // Once the procedure ends, the window is enabled again and no wait form remains.
    EXPECT_TRUE(window.centralWidget()->isEnabled());
    EXPECT_TRUE(window.menuBar()->isEnabled());
    EXPECT_EQ(window.findChild<ui::WaitFrm*>(), nullptr);
    // Bus position 1 can be opened again at 115200 bps after the procedure.
    EXPECT_TRUE(plant.bus.open(1, 115200) != nullptr);
}

TEST_F(SettingsThroughTheWindow, CancellingTheEditorWritesNothing)
{
    start();
    choose(0);
    type(kCode);
    on<QDialog>("SystemSettingsFrm", [](QDialog& f) {
        uitest::clickLater(uitest::child<QPushButton>(f, QStringLiteral("Command2")));
    });
    item().trigger();
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(script.boxes.empty());
    const std::vector<int> commands = unit().commandsReceived();
    // Cancelling the editor sends no command 11, opens no box, and leaves the window usable.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 11), 0);
    EXPECT_TRUE(window.centralWidget()->isEnabled());
    EXPECT_TRUE(plant.bus.open(1, 115200) != nullptr);
}

TEST_F(SettingsThroughTheWindow, CancellingTheChoiceSendsNothing)
{
    start();
    choose(-1);
    item().trigger();
    EXPECT_TRUE(script.done());
    // The one registered unit is offered, then the cancel ends the procedure before any command
    // reaches the unit.
    EXPECT_EQ(lines.size(), 1);
    EXPECT_TRUE(unit().commandsReceived().empty());
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_TRUE(window.centralWidget()->isEnabled());
}

} // namespace
