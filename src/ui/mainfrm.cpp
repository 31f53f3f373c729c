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

    Diahirisi = menuBar()->addMenu(QStringLiteral("Διαχείριση"));
    Diahirisi->setObjectName(QStringLiteral("Diahirisi"));
    Changesettings = Diahirisi->addAction(QStringLiteral("Αλλαγή ρυθμίσεων"));
    Changesettings->setObjectName(QStringLiteral("Changesettings"));
    Webviewer = Diahirisi->addAction(QStringLiteral("Προβολή δεδομένων στον φυλλομετρητή"));
    Webviewer->setObjectName(QStringLiteral("Webviewer"));
    Diahirisi->addSeparator();
    AutoConnect_setting =
        Diahirisi->addAction(QStringLiteral("Αυτόματη σύνδεση κατά την εκκίνηση"));
    AutoConnect_setting->setObjectName(QStringLiteral("AutoConnect_setting"));
    AutoConnect_setting->setCheckable(true);
    Diahirisi->addSeparator();
    Terminateprg = Diahirisi->addAction(QStringLiteral("Έξοδος"));
    Terminateprg->setObjectName(QStringLiteral("Terminateprg"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    SysinfoGrid = new QTableWidget(0, kGridColumns, central);
    SysinfoGrid->setObjectName(QStringLiteral("SysinfoGrid"));
    SysinfoGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SysinfoGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    SysinfoGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    SysinfoGrid->verticalHeader()->hide();
    const std::vector<GridColumn> columns = parseGridFormat(text::kGridFormat);
    const int charWidth = SysinfoGrid->fontMetrics().averageCharWidth();
    int gridWidth = 0;
    for (int c = 0; c < kGridColumns; ++c) {
        const GridColumn& column = columns.at(static_cast<std::size_t>(c));
        auto* header = new QTableWidgetItem(column.title);
        header->setTextAlignment(column.alignment);
        SysinfoGrid->setHorizontalHeaderItem(c, header);
        const int width = column.widthChars * charWidth + kColumnMarginPx;
        SysinfoGrid->setColumnWidth(c, width);
        gridWidth += width;
    }
    layout->addWidget(SysinfoGrid);

    auto* bottom = new QHBoxLayout;
    Label1 = new QLabel(face::text::kWait, central);
    Label1->setObjectName(QStringLiteral("Label1"));
    bottom->addWidget(Label1, 1);
    cmd_Detect = new QPushButton(face::text::kDetect, central);
    cmd_Detect->setObjectName(QStringLiteral("cmd_Detect"));
    cmd_Detect->hide();
    bottom->addWidget(cmd_Detect);
    cmd_Connect = new QPushButton(face::text::kConnect, central);
    cmd_Connect->setObjectName(QStringLiteral("cmd_Connect"));
    cmd_Connect->hide();
    cmd_Connect->setEnabled(false);
    bottom->addWidget(cmd_Connect);
    layout->addLayout(bottom);
    setCentralWidget(central);
    resize(gridWidth + 2 * layout->contentsMargins().left() + 4, 360);

    connect(cmd_Connect, &QPushButton::clicked, this, &Mainfrm::cmd_Connect_Click);
    connect(cmd_Detect, &QPushButton::clicked, this, &Mainfrm::cmd_Detect_Click);
    connect(Terminateprg, &QAction::triggered, this, &Mainfrm::Terminateprg_Click);
    connect(Changesettings, &QAction::triggered, this, &Mainfrm::Changesettings_Click);
    connect(Webviewer, &QAction::triggered, this, &Mainfrm::webViewerRequested);
    // The option takes effect at the next start; it does not connect now.
    connect(AutoConnect_setting, &QAction::triggered, this, &Mainfrm::autoConnectChanged);
}

void Mainfrm::setAutoConnectChecked(bool on)
{
    AutoConnect_setting->setChecked(on);
}

void Mainfrm::setStatus(const QString& text)
{
    Label1->setText(text);
}

void Mainfrm::showUnits(const std::vector<face::UnitRow>& rows)
{
    SysinfoGrid->setRowCount(static_cast<int>(rows.size()));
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
    if (row < 0 || row >= SysinfoGrid->rowCount())
        return;
    QTableWidgetItem* item = SysinfoGrid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setTextAlignment(
            Qt::Alignment(SysinfoGrid->horizontalHeaderItem(column)->textAlignment()));
        SysinfoGrid->setItem(row, column, item);
    }
    item->setText(text);
}

void Mainfrm::showControls(const face::Controls& controls)
{
    setWindowTitle(controls.caption);
    cmd_Connect->setText(face::text::connectWord(controls.connect));
    cmd_Connect->setEnabled(controls.connectEnabled);
    cmd_Connect->setVisible(controls.connectVisible);
    cmd_Detect->setText(face::text::detectWord(controls.detect));
    cmd_Detect->setEnabled(controls.detectEnabled);
    cmd_Detect->setVisible(controls.detectVisible);
    Changesettings->setEnabled(controls.changeSettingsEnabled);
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

void Mainfrm::Terminateprg_Click()
{
    if (!engine_)
        return;
    if (ask(face::kAppTitle, text::kQuitQuestion, face::Icon::Warning))
        (void)engine_->exitDecision();
}

void Mainfrm::cmd_Connect_Click()
{
    if (engine_)
        engine_->cmd_Connect_Click();
}

void Mainfrm::Changesettings_Click()
{
    if (!settings_)
        return;
    WindowSettingsDialogs dialogs(this);
    (void)settings_->Changesettings_Click(dialogs);
}

// A click while a search runs (delivered inside its waits) asks it to stop.
void Mainfrm::cmd_Detect_Click()
{
    if (detection_)
        (void)detection_->cmd_Detect_Click();
}

} // namespace ui
