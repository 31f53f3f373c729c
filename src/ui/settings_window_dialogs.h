#pragma once
// The window's side of the settings procedure: its dialogs as the small windows
// and the editor, modal over the main window.

#include "settings/dialogs.h"

#include <memory>

class QWidget;

namespace ui {

class WaitFrm;

class WindowSettingsDialogs final : public settings::SettingsDialogs {
  public:
    explicit WindowSettingsDialogs(QWidget* owner);
    ~WindowSettingsDialogs() override;

    [[nodiscard]] std::optional<int> selectSystem(const QStringList& lines) override;
    [[nodiscard]] std::optional<QString> securityCode() override;
    [[nodiscard]] std::optional<settings::Contents>
    edit(const QString& caption, const settings::Contents& contents) override;
    void showProgress(const QString& caption) override;
    void setProgress(const QString& label) override;
    void closeProgress() override;

  private:
    QWidget* owner_;
    std::unique_ptr<WaitFrm> wait_;
};

} // namespace ui
