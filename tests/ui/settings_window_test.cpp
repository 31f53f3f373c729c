// The small windows of the settings procedure as the operator meets them, and the
// whole procedure through the window against a simulated unit in virtual time.

#include "app/startup.h"
#include "settings/procedure.h"
#include "support/server_fixture.h"
#include "support/settings_images.h"
#include "support/settings_rows.h"
#include "ui/mainfrm.h"
#include "ui/settings_dialogs.h"
#include "ui/settings_window_dialogs.h"
#include "ui/window_support.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kSerial = QStringLiteral("A1000001");
const QString kCode = QStringLiteral("20061975");

class SmallDialogs : public ::testing::Test, private uitest::WithApplication {};

TEST_F(SmallDialogs, SystemSelectFrmMarksOnlyAConfirmedChoice)
{
    ui::SystemSelectFrm frm;
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Αλλαγή Ρυθμίσεων"));
    EXPECT_EQ(frm.Label1->text(), QStringLiteral("Παρακαλώ επιλέξτε σύστημα:"));
    EXPECT_FALSE(frm.Combo1->isEditable());
    EXPECT_EQ(frm.Command1->text(), QStringLiteral("\u039F\u039A")); // omicron, kappa
    EXPECT_EQ(frm.Command2->text(), QStringLiteral("Άκυρο"));
    frm.Combo1->addItems({QStringLiteral("α"), QStringLiteral("β")});
    frm.show();
    EXPECT_FALSE(ui::confirmed(frm.Combo1));

    // "Άκυρο" after choosing an entry: no marker, whatever entry is selected.
    frm.Combo1->setCurrentIndex(1);
    frm.Command2->click();
    EXPECT_FALSE(frm.isVisible());
    EXPECT_FALSE(ui::confirmed(frm.Combo1));

    frm.show();
    frm.Command1->click();
    EXPECT_FALSE(frm.isVisible());
    EXPECT_TRUE(ui::confirmed(frm.Combo1));
    EXPECT_EQ(frm.Combo1->currentIndex(), 1);
}

TEST_F(SmallDialogs, PasswordInputFrmConfirmsAnEmptyCodeAsWell)
{
    ui::PasswordInputFrm frm;
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Εισαγωγή κωδικού"));
    EXPECT_EQ(frm.Label1->text(),
              QStringLiteral("Παρακαλώ εισάγετε τον κωδικό ασφαλείας του συστήματος:"));
    EXPECT_EQ(frm.Command1->text(), QStringLiteral("ΟΚ"));
    frm.show();
    EXPECT_EQ(frm.Text1->palette().color(QPalette::Base), QColor(Qt::white));
    frm.Command1->click();
    EXPECT_TRUE(ui::confirmed(frm.Text1));
    EXPECT_TRUE(frm.Text1->text().isEmpty());

    ui::PasswordInputFrm fresh;
    fresh.show();
    fresh.Text1->setText(QStringLiteral("1234"));
    fresh.Command2->click();
    EXPECT_FALSE(fresh.isVisible());
    EXPECT_FALSE(ui::confirmed(fresh.Text1));
}

TEST_F(SmallDialogs, WaitFrmHasNoButtonsAndStaysUntilItsOwnerUnloadsIt)
{
    QWidget owner;
    ui::WindowSettingsDialogs dialogs(&owner);
    dialogs.showProgress(QStringLiteral("Ανάγνωση ρυθμίσεων από το σύστημα"));
    auto* frm = owner.findChild<ui::WaitFrm*>();
    ASSERT_NE(frm, nullptr);
    EXPECT_TRUE(frm->isVisible());
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Ανάγνωση ρυθμίσεων από το σύστημα"));
    EXPECT_EQ(frm->Label1->text(), QStringLiteral("Παρακαλώ περιμένετε"));
    EXPECT_EQ(frm->Label2->text(), QStringLiteral("0 %"));
    EXPECT_TRUE(frm->findChildren<QPushButton*>().isEmpty());
    EXPECT_FALSE(uitest::closeByOperator(*frm));
    EXPECT_TRUE(frm->isVisible());
    dialogs.setProgress(QStringLiteral("13 %"));
    EXPECT_EQ(frm->Label2->text(), QStringLiteral("13 %"));
    dialogs.closeProgress();
    EXPECT_EQ(owner.findChild<ui::WaitFrm*>(), nullptr);
}

// Answers the two small dialogs as they open: the unit chosen, then the codes in turn.
class DialogDriver {
  public:
    DialogDriver(QWidget& window, int choice, QStringList codes)
        : window_(window), choice_(choice), codes_(std::move(codes))
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] { answer(); });
        poll_.start(2);
    }

    QStringList lines;
    int prompts = 0;
    bool windowDisabledAtEveryDialog = true;

  private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* select = qobject_cast<ui::SystemSelectFrm*>(modal)) {
            noteWindow();
            for (int i = 0; i < select->Combo1->count(); ++i)
                lines << select->Combo1->itemText(i);
            if (choice_ < 0) {
                select->Command2->click();
                return;
            }
            select->Combo1->setCurrentIndex(choice_);
            select->Command1->click();
        } else if (auto* password = qobject_cast<ui::PasswordInputFrm*>(modal)) {
            noteWindow();
            ++prompts;
            if (codes_.isEmpty()) {
                password->Command2->click();
                return;
            }
            password->Text1->setText(codes_.takeFirst());
            password->Command1->click();
        }
    }
    void noteWindow()
    {
        auto* main = qobject_cast<QMainWindow*>(&window_);
        windowDisabledAtEveryDialog &=
            !main->centralWidget()->isEnabled() && !main->menuBar()->isEnabled();
    }

    QWidget& window_;
    int choice_;
    QStringList codes_;
    QTimer poll_;
};

class SettingsThroughTheWindow : public ::testing::Test, private uitest::WithApplication {
  protected:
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
    QAction& item() { return *window.findChild<QAction*>(QStringLiteral("Changesettings")); }

    testsupport::PrivateSettings settings;
    testsupport::DataFolder folder;
    testsupport::Plant plant;
    ui::Mainfrm window;
    uitest::BoxAnswerer answerer;
    app::Startup started;
};

TEST_F(SettingsThroughTheWindow, AWrongCodeThenTheRightOneReadsConfirmsAndWritesTheBlock)
{
    start();
    DialogDriver driver(window, 0, {QStringLiteral("9999"), kCode});
    item().trigger();

    EXPECT_EQ(driver.lines,
              QStringList{QStringLiteral("Σειριακός αριθμός:A1000001   Moντέλο:VELTRANO-1C   "
                                         "Αριθμός συστήματος:1   Περιγραφή:Ψυγείο 1   Θύρα "
                                         "επικοινωνίας:COM1")});
    EXPECT_EQ(driver.prompts, 2);
    EXPECT_TRUE(driver.windowDisabledAtEveryDialog);
    ASSERT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(answerer.seen[0].title, QStringLiteral("Αλλαγή ρυθμίσεων"));
    EXPECT_EQ(answerer.seen[0].text, QStringLiteral("Λάθος κωδικός !"));
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);
    // The editor's step, under the editor's caption, asks before anything is written.
    EXPECT_EQ(answerer.seen[1].title, QStringLiteral("Ρυθμίσεις / ") + driver.lines[0]);
    EXPECT_EQ(answerer.seen[1].buttons, QMessageBox::Yes | QMessageBox::No);

    const std::vector<int> commands = unit().commandsReceived();
    EXPECT_EQ(std::vector<int>(commands.end() - 3, commands.end()), (std::vector<int>{11, 19, 10}));
    EXPECT_EQ(unit().settings().image(),
              testsupport::realLookingImage(settings::Layout::TwentyInputs));
    store::Database db = folder.open();
    EXPECT_EQ(store::findSystem(db, kSerial)->SyI_Locationnumber, 17);
    EXPECT_NE(store::findSystem(db, kSerial)->SyI_Systemname, QStringLiteral("Ψυγείο 1"));

    EXPECT_TRUE(window.centralWidget()->isEnabled());
    EXPECT_TRUE(window.menuBar()->isEnabled());
    EXPECT_EQ(window.findChild<ui::WaitFrm*>(), nullptr);
    EXPECT_TRUE(plant.bus.open(1, 115200) != nullptr);
}

TEST_F(SettingsThroughTheWindow, NoAtTheEditorsQuestionWritesNothing)
{
    start();
    answerer.script = {QMessageBox::No};
    DialogDriver driver(window, 0, {kCode});
    item().trigger();
    ASSERT_EQ(answerer.seen.size(), 1u);
    const std::vector<int> commands = unit().commandsReceived();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 11), 0);
    EXPECT_TRUE(window.centralWidget()->isEnabled());
    EXPECT_TRUE(plant.bus.open(1, 115200) != nullptr);
}

TEST_F(SettingsThroughTheWindow, CancellingTheChoiceSendsNothing)
{
    start();
    DialogDriver driver(window, -1, {});
    item().trigger();
    EXPECT_EQ(driver.lines.size(), 1);
    EXPECT_EQ(driver.prompts, 0);
    EXPECT_TRUE(unit().commandsReceived().empty());
    EXPECT_TRUE(answerer.seen.empty());
    EXPECT_TRUE(window.centralWidget()->isEnabled());
}

} // namespace
