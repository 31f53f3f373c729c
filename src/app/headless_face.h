#pragma once
// The face of the headless service: no windows. Message boxes and reports are
// printed as "TITLE: TEXT", status-line changes as "status: TEXT", and every
// question is answered Yes. The controls are kept as plain values so that the
// engine reads back what it set.

#include "schedule/face.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace app {

class HeadlessFace final : public schedule::Face {
  public:
    using Printer = std::function<void(const QString& line)>;
    using QuitHandler = std::function<void(int exitCode)>;

    // Without a printer, lines go to standard error.
    explicit HeadlessFace(Printer print = {});
    void setQuitHandler(QuitHandler handler) { quitHandler_ = std::move(handler); }
    [[nodiscard]] std::optional<int> exitStatus() const { return exitStatus_; }
    [[nodiscard]] const QString& caption() const { return caption_; }
    [[nodiscard]] const QString& status() const { return status_; }

    void setCaption(const QString& text) override { caption_ = text; }
    void setStatus(const QString& text) override;
    void setGridRowCount(int dataRows) override;
    void setGridCell(int dataRow, int column, const QString& text) override;
    [[nodiscard]] int gridRowCount() const override { return static_cast<int>(grid_.size()); }
    [[nodiscard]] QString gridCell(int dataRow, int column) const override;
    void setConnectCaption(const QString& text) override { connectCaption_ = text; }
    void setConnectEnabled(bool on) override { connectEnabled_ = on; }
    void setConnectVisible(bool) override {}
    [[nodiscard]] QString connectCaption() const override { return connectCaption_; }
    [[nodiscard]] bool connectEnabled() const override { return connectEnabled_; }
    void setDetectCaption(const QString& text) override { detectCaption_ = text; }
    void setDetectVisible(bool) override {}
    [[nodiscard]] QString detectCaption() const override { return detectCaption_; }
    void setChangeSettingsEnabled(bool) override {}
    void message(const QString& title, const QString& text, schedule::Icon icon) override;
    [[nodiscard]] bool ask(const QString& title, const QString& text, schedule::Icon icon) override;
    void report(const QString& text) override;
    void quit(int exitCode) override;

  private:
    void print(const QString& title, const QString& text);

    Printer print_;
    QuitHandler quitHandler_;
    std::optional<int> exitStatus_;
    QString caption_;
    QString status_;
    QString connectCaption_;
    bool connectEnabled_ = false;
    QString detectCaption_;
    std::vector<QStringList> grid_;
};

} // namespace app
