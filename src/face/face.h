#pragma once
// What the engine shows the operator and asks of them, split by what each part of
// the engine needs. The main window implements every part with widgets, the
// headless service by printing, and tests by recording. The engine keeps its own
// state and tells the face; it never reads state back from the screen.

#include <QString>
#include <cstdint>
#include <vector>

namespace face {

enum class Icon { Critical, Warning, Exclamation, Information };

inline const QString kAppTitle = QStringLiteral("VELTRANO Server plus");

// Modal message boxes and questions, and problems met while on line.
class Messages {
  public:
    virtual ~Messages() = default;
    // Modal message box; returns when acknowledged.
    virtual void message(const QString& title, const QString& text, Icon icon) = 0;
    // Yes/No question; true for Yes.
    [[nodiscard]] virtual bool ask(const QString& title, const QString& text, Icon icon) = 0;
    // A problem met while on line (a missing port, a database error): shown without
    // stopping the work that met it.
    virtual void report(const QString& text) = 0;
};

// The status line under the grid.
class StatusLine {
  public:
    virtual ~StatusLine() = default;
    virtual void setStatus(const QString& text) = 0;
};

// SyI_Online of a unit, as the grid's last column shows it.
enum class Online { No = 0, Yes = 1, Programming = 2 };

// One row of the table of units.
struct UnitRow {
    QString serial;
    QString model;
    QString softver;
    QString hardver;
    int commPort = 0;
    std::int64_t baudRate = 0;
    int location = 0;
    QString name;
    Online online = Online::No;

    bool operator==(const UnitRow&) const = default;
};

// The table of the units in use.
class UnitTable {
  public:
    virtual ~UnitTable() = default;
    // Replaces every row.
    virtual void showUnits(const std::vector<UnitRow>& rows) = 0;
    // One row changed; `row` is within the rows last shown.
    virtual void showUnit(int row, const UnitRow& unit) = 0;
};

// What the connect button says.
enum class ConnectCaption { Connect, Disconnect };
// What the search button says.
enum class DetectCaption { Search, CancelSearch };

// The window caption, the buttons and the menu items, as one state.
struct Controls {
    QString caption;
    ConnectCaption connect = ConnectCaption::Connect;
    bool connectEnabled = false;
    bool connectVisible = false;
    DetectCaption detect = DetectCaption::Search;
    bool detectVisible = false;
    bool detectEnabled = true;
    bool changeSettingsEnabled = true;
    // False while a settings procedure holds the window: grid, buttons and menu.
    bool windowEnabled = true;

    bool operator==(const Controls&) const = default;
};

class ControlPanel {
  public:
    virtual ~ControlPanel() = default;
    virtual void showControls(const Controls& controls) = 0;
};

// Every part, and the end of the program.
class Face : public Messages, public StatusLine, public UnitTable, public ControlPanel {
  public:
    // Ends the program with this exit status (after the caller closed the database).
    virtual void quit(int exitCode) = 0;
};

} // namespace face
