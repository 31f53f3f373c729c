#pragma once
// What the settings procedure asks of the operator besides message boxes: the choice
// of the unit, the security code, the editor, and the progress of a transfer. The
// window implements it with SystemSelectFrm, PasswordInputFrm, SystemSettingsFrm and
// WaitFrm; the headless service shows progress only; tests answer from a script.

#include "settings/contents.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace settings {

// WaitFrm: shown without blocking while a block is read or written.
class Progress {
  public:
    virtual ~Progress() = default;
    // Shows the window with its caption and the label "0 %".
    virtual void showProgress(const QString& caption) = 0;
    // The label, e.g. "13 %".
    virtual void setProgress(const QString& label) = 0;
    virtual void closeProgress() = 0;
};

class SettingsDialogs : public Progress {
  public:
    // SystemSelectFrm with one line per unit, the first selected: the position
    // chosen, or nothing when cancelled.
    [[nodiscard]] virtual std::optional<int> selectSystem(const QStringList& lines) = 0;
    // PasswordInputFrm, loaded fresh: the text typed, or nothing when cancelled.
    [[nodiscard]] virtual std::optional<QString> securityCode() = 0;
    // SystemSettingsFrm with this caption showing `contents`: what the operator
    // confirmed, or nothing when cancelled.
    [[nodiscard]] virtual std::optional<Contents> edit(const QString& caption,
                                                       const Contents& contents) = 0;
};

} // namespace settings
