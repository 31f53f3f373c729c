#pragma once
// The face of the headless service: no windows. Message boxes and reports are
// printed as "TITLE: TEXT", status-line changes as "status: TEXT", a unit going on
// or off line as "SERIAL (COMn): WORD", and every question is answered Yes.

#include "face/face.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace app {

class HeadlessFace final : public face::Face {
  public:
    using Printer = std::function<void(const QString& line)>;
    using QuitHandler = std::function<void(int exitCode)>;

    // Without a printer, lines go to standard error.
    explicit HeadlessFace(Printer print = {});
    void setQuitHandler(QuitHandler handler) { quitHandler_ = std::move(handler); }
    [[nodiscard]] std::optional<int> exitStatus() const { return exitStatus_; }

    void message(const QString& title, const QString& text, face::Icon icon) override;
    [[nodiscard]] bool ask(const QString& title, const QString& text, face::Icon icon) override;
    void report(const QString& text) override;
    void setStatus(const QString& text) override;
    void showUnits(const std::vector<face::UnitRow>& rows) override { units_ = rows; }
    void showUnit(int row, const face::UnitRow& unit) override;
    void showControls(const face::Controls&) override {}
    void quit(int exitCode) override;

  private:
    void print(const QString& title, const QString& text);

    Printer print_;
    QuitHandler quitHandler_;
    std::optional<int> exitStatus_;
    QString status_;
    std::vector<face::UnitRow> units_;
};

} // namespace app
