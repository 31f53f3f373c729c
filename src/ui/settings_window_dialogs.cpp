#include "ui/settings_window_dialogs.h"

#include "settings/procedure.h"
#include "settings/validation.h"
#include "ui/settings_dialogs.h"
#include "ui/system_settings_frm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

namespace ui {

namespace {

// Lets pending events run, so that the progress window is drawn.
void drawNow()
{
    QCoreApplication::processEvents();
}

} // namespace

WindowSettingsDialogs::WindowSettingsDialogs(QWidget* owner) : owner_(owner) {}

WindowSettingsDialogs::~WindowSettingsDialogs() = default;

std::optional<int> WindowSettingsDialogs::selectSystem(const QStringList& lines)
{
    SystemSelectFrm frm(owner_);
    for (int i = 0; i < lines.size(); ++i)
        frm.unitList->addItem(lines[i], i);
    frm.unitList->setCurrentIndex(0);
    frm.exec();
    if (!confirmed(frm.unitList) || frm.unitList->currentIndex() < 0)
        return std::nullopt;
    return frm.unitList->currentData().toInt();
}

std::optional<QString> WindowSettingsDialogs::securityCode()
{
    PasswordInputFrm frm(owner_);
    frm.exec();
    if (!confirmed(frm.codeField))
        return std::nullopt;
    return frm.codeField->text();
}

std::optional<settings::Contents> WindowSettingsDialogs::edit(const QString& caption,
                                                              const settings::Contents& contents)
{
    // The editor shows a failed rule itself and keeps what the operator entered; the
    // procedure checks the contents it gets back once more.
    return editSettings(owner_, caption, contents, &settings::validate);
}

void WindowSettingsDialogs::showProgress(const QString& caption)
{
    wait_ = std::make_unique<WaitFrm>(owner_);
    wait_->setWindowTitle(caption);
    wait_->percentLabel->setText(settings::progressLabel(0));
    wait_->show();
    drawNow();
}

void WindowSettingsDialogs::setProgress(const QString& label)
{
    if (!wait_)
        return;
    wait_->percentLabel->setText(label);
    drawNow();
}

void WindowSettingsDialogs::closeProgress()
{
    wait_.reset();
    drawNow();
}

} // namespace ui
