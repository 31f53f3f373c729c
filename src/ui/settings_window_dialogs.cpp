#include "ui/settings_window_dialogs.h"

#include "settings/procedure.h"
#include "ui/settings_dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

namespace ui {

namespace {

// The editor's confirmation before the block is written.
const QString kConfirmQuestion = QStringLiteral(
    "Προσοχή! Πρόκειται να αλλάξετε τις ρυθμίσεις του συστήματος.\nΘέλετε να συνεχίσετε ?");

// Lets pending events run, so that the progress window is drawn.
void drawNow()
{
    QCoreApplication::processEvents();
}

} // namespace

// The block goes back as read, with the clock from the computer, once the operator
// confirms the change under the editor's caption.
std::optional<settings::Contents> editInWindow(QWidget* owner, const QString& caption,
                                               const settings::Contents& contents)
{
    QMessageBox box(QMessageBox::Warning, caption, kConfirmQuestion,
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setObjectName(QStringLiteral("SystemSettingsFrm"));
    if (box.exec() != QMessageBox::Yes)
        return std::nullopt;
    return contents;
}

WindowSettingsDialogs::WindowSettingsDialogs(QWidget* owner) : owner_(owner) {}

WindowSettingsDialogs::~WindowSettingsDialogs() = default;

std::optional<int> WindowSettingsDialogs::selectSystem(const QStringList& lines)
{
    SystemSelectFrm frm(owner_);
    for (int i = 0; i < lines.size(); ++i)
        frm.Combo1->addItem(lines[i], i);
    frm.Combo1->setCurrentIndex(0);
    frm.exec();
    if (!confirmed(frm.Combo1) || frm.Combo1->currentIndex() < 0)
        return std::nullopt;
    return frm.Combo1->currentData().toInt();
}

std::optional<QString> WindowSettingsDialogs::securityCode()
{
    PasswordInputFrm frm(owner_);
    frm.exec();
    if (!confirmed(frm.Text1))
        return std::nullopt;
    return frm.Text1->text();
}

std::optional<settings::Contents> WindowSettingsDialogs::edit(const QString& caption,
                                                              const settings::Contents& contents)
{
    return editInWindow(owner_, caption, contents);
}

void WindowSettingsDialogs::showProgress(const QString& caption)
{
    wait_ = std::make_unique<WaitFrm>(owner_);
    wait_->setWindowTitle(caption);
    wait_->Label2->setText(settings::progressLabel(0));
    wait_->show();
    drawNow();
}

void WindowSettingsDialogs::setProgress(const QString& label)
{
    if (!wait_)
        return;
    wait_->Label2->setText(label);
    drawNow();
}

void WindowSettingsDialogs::closeProgress()
{
    wait_.reset();
    drawNow();
}

} // namespace ui
