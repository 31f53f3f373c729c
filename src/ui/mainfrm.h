#pragma once
// The main window: the grid of the units in use, the connect and search buttons,
// the status line and the menu. It is the window face of the engine; the engine
// decides what happens, the window shows it and hands the operator's commands on.

#include "detect/detection.h"
#include "face/face.h"
#include "schedule/engine.h"
#include "settings/procedure.h"

#include <QMainWindow>
#include <QString>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

namespace ui {

// Texts of the main window.
namespace text {
inline const QString kQuitQuestion =
    QStringLiteral("Είστε βέβαιοι ότι θέλετε να τερματίσετε την εφαρμογή ") + face::kAppTitle
    + QStringLiteral(" ;");
inline const QString kGridFormat = QStringLiteral(
    "^Σειριακός αριθμός   |^Μοντέλο            |^Software Ver. |^Hardware Ver. |^Θύρα επικ. "
    "|^Ταχύτητα (bps) |^Αρ. Συστήματος |^Περιγραφή                     |^Σε σύνδεση ");
} // namespace text

// One column of a grid format string: "|" separates columns, a leading "<", "^" or
// ">" aligns the column left, centred or right, and the text with its trailing
// blanks gives the width in characters.
struct GridColumn {
    QString title; // without the alignment mark and the blanks
    int widthChars = 0;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
[[nodiscard]] std::vector<GridColumn> parseGridFormat(const QString& format);

class Mainfrm final : public QMainWindow, public face::Face {
    Q_OBJECT

  public:
    explicit Mainfrm(QWidget* parent = nullptr);

    // The engine that the operator's commands go to; until it is set (start-up
    // still running) they are ignored.
    void setEngine(schedule::Engine* engine) { engine_ = engine; }
    // The search that the search button starts and cancels; ignored until it is set.
    void setDetection(detect::Detection* detection) { detection_ = detection; }
    // The settings procedure behind the menu item that changes a unit's settings;
    // ignored until it is set.
    void setSettings(settings::Procedure* procedure) { settings_ = procedure; }
    void setAutoConnectChecked(bool on);
    // The exit status once quit() was called.
    [[nodiscard]] std::optional<int> exitStatus() const { return exitStatus_; }

    // face::Face
    void message(const QString& title, const QString& text, face::Icon icon) override;
    [[nodiscard]] bool ask(const QString& title, const QString& text, face::Icon icon) override;
    void report(const QString& text) override;
    void setStatus(const QString& text) override;
    void showUnits(const std::vector<face::UnitRow>& rows) override;
    void showUnit(int row, const face::UnitRow& unit) override;
    void showControls(const face::Controls& controls) override;
    void quit(int exitCode) override;

  signals:
    // The operator switched the menu item of the automatic connection at start-up.
    void autoConnectChanged(bool on);
    // quit(): the program ends with this status.
    void quitRequested(int exitCode);
    // The operator asked for the browser terminal (veltrano-web) in the browser.
    void webViewerRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void setGridCell(int row, int column, const QString& text);
    void onExitTriggered();
    void onConnectClicked();
    void onSearchClicked();
    void onChangeSettingsTriggered();

    schedule::Engine* engine_ = nullptr;
    detect::Detection* detection_ = nullptr;
    settings::Procedure* settings_ = nullptr;
    std::optional<int> exitStatus_;

    QMenu* managementMenu_ = nullptr;
    QAction* changeSettingsAction_ = nullptr;
    QAction* webViewerAction_ = nullptr;
    QAction* autoConnectAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QTableWidget* unitGrid_ = nullptr;
};

} // namespace ui
