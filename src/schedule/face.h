#pragma once
// Everything the engine shows or asks goes through this one interface. The main
// window implements it with widgets, the headless service by printing, and tests
// by recording.

#include <QString>

namespace schedule {

enum class Icon { Critical, Warning, Exclamation, Information };

// Texts of the main window that the engine sets.
inline const QString kAppTitle = QStringLiteral("VELTRANO Server plus");

class Face {
  public:
    virtual ~Face() = default;

    virtual void setCaption(const QString& text) = 0; // window caption
    virtual void setStatus(const QString& text) = 0;  // Label1
    // Grid SysinfoGrid: data rows below the fixed header, 0-based; nine columns.
    virtual void setGridRowCount(int dataRows) = 0;
    virtual void setGridCell(int dataRow, int column, const QString& text) = 0;
    [[nodiscard]] virtual int gridRowCount() const = 0;
    [[nodiscard]] virtual QString gridCell(int dataRow, int column) const = 0;

    virtual void setConnectCaption(const QString& text) = 0; // cmd_Connect
    virtual void setConnectEnabled(bool on) = 0;
    virtual void setConnectVisible(bool on) = 0;
    [[nodiscard]] virtual QString connectCaption() const = 0;
    [[nodiscard]] virtual bool connectEnabled() const = 0;
    virtual void setDetectCaption(const QString& text) = 0; // cmd_Detect
    virtual void setDetectVisible(bool on) = 0;
    [[nodiscard]] virtual QString detectCaption() const = 0;
    virtual void setChangeSettingsEnabled(bool on) = 0; // menu item Changesettings

    // Modal message box (title, text, icon); returns when acknowledged.
    virtual void message(const QString& title, const QString& text, Icon icon) = 0;
    // Yes/No question; true for Yes.
    [[nodiscard]] virtual bool ask(const QString& title, const QString& text, Icon icon) = 0;
    // A problem met while on line (a missing port, a database error): shown to the
    // operator without stopping the work that met it.
    virtual void report(const QString& text) = 0;

    // Ends the program with this exit status (after the caller closed the database).
    virtual void quit(int exitCode) = 0;
};

} // namespace schedule
