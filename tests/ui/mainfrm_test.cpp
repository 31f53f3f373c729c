#include "ui/mainfrm.h"

#include "ui/window_support.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

template <typename T> T* control(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class Window : public ::testing::Test {
  protected:
    void SetUp() override { uitest::ensureApplication(); }
};

TEST_F(Window, MenuHoldsItsItemsAndSeparatorsInOrder)
{
    ui::Mainfrm w;
    QMenu* menu = control<QMenu>(w, "Diahirisi");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("Διαχείριση"));
    ASSERT_EQ(w.menuBar()->actions().size(), 1);
    EXPECT_EQ(w.menuBar()->actions()[0], menu->menuAction());

    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0]->objectName(), QStringLiteral("Changesettings"));
    EXPECT_EQ(items[0]->text(), QStringLiteral("Αλλαγή ρυθμίσεων"));
    EXPECT_EQ(items[1]->objectName(), QStringLiteral("Webviewer"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Προβολή δεδομένων στον φυλλομετρητή"));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->objectName(), QStringLiteral("AutoConnect_setting"));
    EXPECT_EQ(items[3]->text(), QStringLiteral("Αυτόματη σύνδεση κατά την εκκίνηση"));
    EXPECT_TRUE(items[3]->isCheckable());
    EXPECT_FALSE(items[3]->isChecked());
    EXPECT_TRUE(items[4]->isSeparator());
    EXPECT_EQ(items[5]->objectName(), QStringLiteral("Terminateprg"));
    EXPECT_EQ(items[5]->text(), QStringLiteral("Έξοδος"));
    EXPECT_TRUE(items[0]->isEnabled());
}

TEST_F(Window, BrowserItemAsksForTheBrowserTerminal)
{
    ui::Mainfrm w;
    int asked = 0;
    QObject::connect(&w, &ui::Mainfrm::webViewerRequested, [&asked] { ++asked; });
    QAction* item = w.findChild<QAction*>(QStringLiteral("Webviewer"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(asked, 1);
}

TEST_F(Window, ButtonsAndStatusLineAsCreated)
{
    ui::Mainfrm w;
    w.show();
    auto* connect = control<QPushButton>(w, "cmd_Connect");
    auto* detect = control<QPushButton>(w, "cmd_Detect");
    auto* label = control<QLabel>(w, "Label1");
    ASSERT_TRUE(connect && detect && label);
    EXPECT_EQ(connect->text(), QStringLiteral("Σύνδεση"));
    EXPECT_FALSE(connect->isVisible());
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_EQ(detect->text(), QStringLiteral("Αναζήτηση συστημάτων"));
    EXPECT_FALSE(detect->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("Παρακαλώ περιμένετε"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("VELTRANO Server plus"));

    // What the engine tells the face goes to these controls.
    face::Controls controls;
    controls.caption = QStringLiteral("VELTRANO Server plus v1.12 / Σε σύνδεση");
    controls.connect = face::ConnectCaption::Disconnect;
    controls.connectVisible = true;
    controls.connectEnabled = true;
    controls.detectVisible = true;
    controls.detect = face::DetectCaption::CancelSearch;
    controls.detectEnabled = false;
    controls.changeSettingsEnabled = false;
    w.showControls(controls);
    w.setStatus(QString());
    EXPECT_TRUE(connect->isVisible());
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_EQ(connect->text(), QStringLiteral("Αποσύνδεση"));
    EXPECT_TRUE(detect->isVisible());
    EXPECT_FALSE(detect->isEnabled());
    EXPECT_EQ(detect->text(), QStringLiteral("Ακύρωση αναζήτησης"));
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("VELTRANO Server plus v1.12 / Σε σύνδεση"));
    EXPECT_FALSE(control<QAction>(w, "Changesettings")->isEnabled());
}

TEST_F(Window, GridHasNineCentredColumnsSizedByTheFormatString)
{
    ui::Mainfrm w;
    auto* grid = control<QTableWidget>(w, "SysinfoGrid");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->columnCount(), 9);
    EXPECT_EQ(grid->rowCount(), 0);
    const QStringList titles = {"Σειριακός αριθμός", "Μοντέλο",    "Software Ver.",
                                "Hardware Ver.",     "Θύρα επικ.", "Ταχύτητα (bps)",
                                "Αρ. Συστήματος",    "Περιγραφή",  "Σε σύνδεση"};
    for (int c = 0; c < 9; ++c) {
        const QTableWidgetItem* header = grid->horizontalHeaderItem(c);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->text(), titles[c]);
        EXPECT_EQ(Qt::Alignment(header->textAlignment()), Qt::AlignCenter) << c;
    }
    // Widths follow the characters of each column including its trailing blanks:
    // "Περιγραφή" with 21 blanks is 30 wide, "Σε σύνδεση " 11.
    const int charWidth = grid->fontMetrics().averageCharWidth();
    EXPECT_EQ(grid->columnWidth(7) - grid->columnWidth(8), 19 * charWidth);
    EXPECT_EQ(grid->columnWidth(0) - grid->columnWidth(1), charWidth); // 20 and 19
    EXPECT_GT(grid->columnWidth(8), 11 * charWidth);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(Window, GridCellsAreCentredAndReadOnly)
{
    ui::Mainfrm w;
    auto* grid = control<QTableWidget>(w, "SysinfoGrid");
    face::UnitRow unit;
    unit.serial = QStringLiteral("A1000002");
    unit.model = QStringLiteral("VELTRANO-2D");
    unit.softver = QStringLiteral("1.22");
    unit.hardver = QStringLiteral("1.0");
    unit.commPort = 4;
    unit.baudRate = 57600;
    unit.location = 7;
    unit.name = QStringLiteral("Ψυγείο");
    w.showUnits({face::UnitRow{}, unit});
    unit.online = face::Online::Yes;
    w.showUnit(1, unit);
    w.showUnit(2, unit); // outside the table
    ASSERT_EQ(grid->rowCount(), 2);
    QStringList shown;
    for (int c = 0; c < 9; ++c)
        shown << grid->item(1, c)->text();
    EXPECT_EQ(shown, QStringList({"A1000002", "VELTRANO-2D", "1.22", "1.0", "4", "57600", "7",
                                  "Ψυγείο", "ΝΑΙ"}));
    EXPECT_EQ(grid->item(0, 8)->text(), QStringLiteral("ΟΧΙ"));
    const QTableWidgetItem* cell = grid->item(1, 8);
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->flags().testFlag(Qt::ItemIsEditable));
    EXPECT_EQ(Qt::Alignment(cell->textAlignment()), Qt::AlignCenter);
}

struct FormatCase {
    const char* format;
    std::vector<ui::GridColumn> columns;
};

TEST(GridFormat, SplitsAlignsAndMeasuresColumns)
{
    const FormatCase cases[] = {
        {"^Θύρα επικ. |<Μοντέλο   |>Ταχύτητα|Σε",
         {{"Θύρα επικ.", 11, Qt::AlignCenter},
          {"Μοντέλο", 10, Qt::AlignLeft | Qt::AlignVCenter},
          {"Ταχύτητα", 8, Qt::AlignRight | Qt::AlignVCenter},
          {"Σε", 2, Qt::AlignLeft | Qt::AlignVCenter}}},
        {"^", {{"", 0, Qt::AlignCenter}}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.format);
        const std::vector<ui::GridColumn> got = ui::parseGridFormat(QString::fromUtf8(c.format));
        ASSERT_EQ(got.size(), c.columns.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].title, c.columns[i].title) << i;
            EXPECT_EQ(got[i].widthChars, c.columns[i].widthChars) << i;
            EXPECT_EQ(got[i].alignment, c.columns[i].alignment) << i;
        }
    }
    EXPECT_EQ(ui::parseGridFormat(ui::text::kGridFormat).size(), 9u);
}

TEST_F(Window, MessageBoxesCarryTitleIconAndLineBreaks)
{
    ui::Mainfrm w;
    w.show();
    uitest::BoxAnswerer answerer;
    w.message(QStringLiteral("Αλλαγή ρυθμίσεων"), QStringLiteral("α\r\nβ"), face::Icon::Critical);
    w.message(QStringLiteral("Λάθος επιλογή"), QStringLiteral("γ"), face::Icon::Exclamation);
    w.message(face::kAppTitle, QStringLiteral("δ"), face::Icon::Information);
    answerer.script = {QMessageBox::No, QMessageBox::Yes};
    EXPECT_FALSE(w.ask(face::kAppTitle, QStringLiteral("ε ;"), face::Icon::Warning));
    EXPECT_TRUE(w.ask(face::kAppTitle, QStringLiteral("ε ;"), face::Icon::Warning));

    ASSERT_EQ(answerer.seen.size(), 5u);
    EXPECT_EQ(answerer.seen[0].title, QStringLiteral("Αλλαγή ρυθμίσεων"));
    EXPECT_EQ(answerer.seen[0].text, QStringLiteral("α\nβ"));
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.seen[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(answerer.seen[1].icon, QMessageBox::Warning);
    EXPECT_EQ(answerer.seen[2].icon, QMessageBox::Information);
    EXPECT_EQ(answerer.seen[3].icon, QMessageBox::Warning);
    EXPECT_EQ(answerer.seen[3].buttons, QMessageBox::Yes | QMessageBox::No);
}

TEST_F(Window, ReportOpensABoxWithoutWaitingForIt)
{
    ui::Mainfrm w;
    w.show();
    w.report(QStringLiteral("Η θύρα COM3\r\nδεν ανοίγει"));
    // Returned at once: the box is open and not modal.
    const QList<QMessageBox*> boxes = w.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->isVisible());
    EXPECT_FALSE(boxes[0]->isModal());
    EXPECT_EQ(boxes[0]->windowTitle(), face::kAppTitle);
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("Η θύρα COM3\nδεν ανοίγει"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(Window, WithoutAnEngineCommandsAreIgnored)
{
    ui::Mainfrm w;
    w.show();
    uitest::BoxAnswerer answerer;
    EXPECT_FALSE(uitest::closeByOperator(w));
    EXPECT_FALSE(w.exitStatus());
    EXPECT_TRUE(answerer.seen.empty());
}

} // namespace
