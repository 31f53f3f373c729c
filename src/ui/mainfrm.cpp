#include "ui/mainfrm.h"

#include "face/texts.h"
#include "ui/boxes.h"
#include "ui/settings_window_dialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

constexpr int kColumnMarginPx = 12;
constexpr int kGridColumns = 9;

Qt::Alignment alignmentOf(QChar mark)
{
    if (mark == u'^')
        return Qt::AlignCenter;
    if (mark == u'>')
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

} // namespace

std::vector<GridColumn> parseGridFormat(const QString& format)
{
    std::vector<GridColumn> columns;
    for (QString part : format.split(u'|')) {
        GridColumn column;
        if (!part.isEmpty() && (part[0] == u'<' || part[0] == u'^' || part[0] == u'>')) {
            column.alignment = alignmentOf(part[0]);
            part.remove(0, 1);
        }
        column.widthChars = static_cast<int>(part.size());
        column.title = part.trimmed();
        columns.push_back(column);
    }
    return columns;
}

Mainfrm::Mainfrm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Mainfrm"));
    setWindowTitle(face::kAppTitle);

    managementMenu_ = menuBar()->addMenu(QStringLiteral("Διαχείριση"));
    managementMenu_->setObjectName(QStringLiteral("Diahirisi"));
    changeSettingsAction_ = managementMenu_->addAction(QStringLiteral("Αλλαγή ρυθμίσεων"));
    changeSettingsAction_->setObjectName(QStringLiteral("Changesettings"));
    webViewerAction_ =
        managementMenu_->addAction(QStringLiteral("Προβολή δεδομένων στον φυλλομετρητή"));
    webViewerAction_->setObjectName(QStringLiteral("Webviewer"));
    managementMenu_->addSeparator();
    autoConnectAction_ =
        managementMenu_->addAction(QStringLiteral("Αυτόματη σύνδεση κατά την εκκίνηση"));
    autoConnectAction_->setObjectName(QStringLiteral("AutoConnect_setting"));
    autoConnectAction_->setCheckable(true);
    managementMenu_->addSeparator();
    exitAction_ = managementMenu_->addAction(QStringLiteral("Έξοδος"));
    exitAction_->setObjectName(QStringLiteral("Terminateprg"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    unitGrid_ = new QTableWidget(0, kGridColumns, central);
    unitGrid_->setObjectName(QStringLiteral("SysinfoGrid"));
    unitGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    unitGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    unitGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    unitGrid_->verticalHeader()->hide();
    const std::vector<GridColumn> columns = parseGridFormat(text::kGridFormat);
    const int charWidth = unitGrid_->fontMetrics().averageCharWidth();
    int gridWidth = 0;
    for (int c = 0; c < kGridColumns; ++c) {
        const GridColumn& column = columns.at(static_cast<std::size_t>(c));
        auto* header = new QTableWidgetItem(column.title);
        header->setTextAlignment(column.alignment);
        unitGrid_->setHorizontalHeaderItem(c, header);
        const int width = column.widthChars * charWidth + kColumnMarginPx;
        unitGrid_->setColumnWidth(c, width);
        gridWidth += width;
    }
    layout->addWidget(unitGrid_);

    auto* bottom = new QHBoxLayout;
    statusLabel_ = new QLabel(face::text::kWait, central);
    statusLabel_->setObjectName(QStringLiteral("Label1"));
    bottom->addWidget(statusLabel_, 1);
    searchButton_ = new QPushButton(face::text::kDetect, central);
    searchButton_->setObjectName(QStringLiteral("cmd_Detect"));
    searchButton_->hide();
    bottom->addWidget(searchButton_);
    connectButton_ = new QPushButton(face::text::kConnect, central);
    connectButton_->setObjectName(QStringLiteral("cmd_Connect"));
    connectButton_->hide();
    connectButton_->setEnabled(false);
    bottom->addWidget(connectButton_);
    layout->addLayout(bottom);
    setCentralWidget(central);
    resize(gridWidth + 2 * layout->contentsMargins().left() + 4, 360);

    connect(connectButton_, &QPushButton::clicked, this, &Mainfrm::onConnectClicked);
    connect(searchButton_, &QPushButton::clicked, this, &Mainfrm::onSearchClicked);
    connect(exitAction_, &QAction::triggered, this, &Mainfrm::onExitTriggered);
    connect(changeSettingsAction_, &QAction::triggered, this, &Mainfrm::onChangeSettingsTriggered);
    connect(webViewerAction_, &QAction::triggered, this, &Mainfrm::webViewerRequested);
    // The option takes effect at the next start; it does not connect now.
    connect(autoConnectAction_, &QAction::triggered, this, &Mainfrm::autoConnectChanged);
}

void Mainfrm::setAutoConnectChecked(bool on)
{
    autoConnectAction_->setChecked(on);
}

void Mainfrm::setStatus(const QString& text)
{
    statusLabel_->setText(text);
}

void Mainfrm::showUnits(const std::vector<face::UnitRow>& rows)
{
    unitGrid_->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row)
        showUnit(row, rows[static_cast<std::size_t>(row)]);
}

void Mainfrm::showUnit(int row, const face::UnitRow& unit)
{
    const QStringList cells = face::text::gridCells(unit);
    for (int column = 0; column < kGridColumns; ++column)
        setGridCell(row, column, cells[column]);
}

void Mainfrm::setGridCell(int row, int column, const QString& text)
{
    if (row < 0 || row >= unitGrid_->rowCount())
        return;
    QTableWidgetItem* item = unitGrid_->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setTextAlignment(
            Qt::Alignment(unitGrid_->horizontalHeaderItem(column)->textAlignment()));
        unitGrid_->setItem(row, column, item);
    }
    item->setText(text);
}

void Mainfrm::showControls(const face::Controls& controls)
{
    setWindowTitle(controls.caption);
    connectButton_->setText(face::text::connectWord(controls.connect));
    connectButton_->setEnabled(controls.connectEnabled);
    connectButton_->setVisible(controls.connectVisible);
    searchButton_->setText(face::text::detectWord(controls.detect));
    searchButton_->setEnabled(controls.detectEnabled);
    searchButton_->setVisible(controls.detectVisible);
    changeSettingsAction_->setEnabled(controls.changeSettingsEnabled);
    // The settings procedure holds the window; its own dialogs stay usable.
    const bool wasEnabled = centralWidget()->isEnabled();
    centralWidget()->setEnabled(controls.windowEnabled);
    menuBar()->setEnabled(controls.windowEnabled);
    if (controls.windowEnabled && !wasEnabled)
        activateWindow();
}

void Mainfrm::message(const QString& title, const QString& text, face::Icon icon)
{
    showBox(this, title, text, icon);
}

bool Mainfrm::ask(const QString& title, const QString& text, face::Icon icon)
{
    return askBox(this, title, text, icon);
}

void Mainfrm::report(const QString& text)
{
    // Not modal: the cycle that met the problem goes on while the box is open.
    auto* box = new QMessageBox(QMessageBox::Warning, face::kAppTitle, boxText(text),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void Mainfrm::quit(int exitCode)
{
    exitStatus_ = exitCode;
    hide();
    emit quitRequested(exitCode);
}

void Mainfrm::closeEvent(QCloseEvent* event)
{
    if (exitStatus_) {
        event->accept();
        return;
    }
    if (!engine_) {
        event->ignore();
        return;
    }
    // Only a close by the operator (title bar, window menu) asks; a close by the
    // program or the system goes straight to the exit decision.
    if (event->spontaneous() && !ask(face::kAppTitle, text::kQuitQuestion, face::Icon::Warning)) {
        event->ignore();
        return;
    }
    if (engine_->exitDecision())
        event->accept();
    else
        event->ignore();
}

void Mainfrm::onExitTriggered()
{
    if (!engine_)
        return;
    if (ask(face::kAppTitle, text::kQuitQuestion, face::Icon::Warning))
        (void)engine_->exitDecision();
}

void Mainfrm::onConnectClicked()
{
    if (engine_)
        engine_->toggleConnection();
}

void Mainfrm::onChangeSettingsTriggered()
{
    if (!settings_)
        return;
    WindowSettingsDialogs dialogs(this);
    (void)settings_->editUnitSettings(dialogs);
}

// A click while a search runs (delivered inside its waits) asks it to stop.
void Mainfrm::onSearchClicked()
{
    if (detection_)
        (void)detection_->toggleSearch();
}

} // namespace ui
