#include "ui/settings_dialogs.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

PromptDialog::PromptDialog(QWidget* parent, const QString& name, const QString& caption)
    : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle(caption);
    setModal(true);
}

void PromptDialog::layOut(const QString& prompt, QWidget* field)
{
    auto* layout = new QVBoxLayout(this);
    promptLabel = new QLabel(prompt, this);
    promptLabel->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(promptLabel);
    layout->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    okButton = new QPushButton(kOkCaption, this);
    okButton->setObjectName(QStringLiteral("Command1"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(kCancelCaption, this);
    cancelButton->setObjectName(QStringLiteral("Command2"));
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, [this, field] {
        field->setProperty(kTagProperty, kConfirmedTag);
        hide();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::hide);
}

bool confirmed(const QWidget* field)
{
    return field->property(kTagProperty).toString() == kConfirmedTag;
}

SystemSelectFrm::SystemSelectFrm(QWidget* parent)
    : PromptDialog(parent, QStringLiteral("SystemSelectFrm"), QStringLiteral("Αλλαγή Ρυθμίσεων"))
{
    unitList = new QComboBox(this);
    unitList->setObjectName(QStringLiteral("Combo1"));
    unitList->setEditable(false);
    unitList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    layOut(QStringLiteral("Παρακαλώ επιλέξτε σύστημα:"), unitList);
}

PasswordInputFrm::PasswordInputFrm(QWidget* parent)
    : PromptDialog(parent, QStringLiteral("PasswordInputFrm"), QStringLiteral("Εισαγωγή κωδικού"))
{
    codeField = new QLineEdit(this);
    codeField->setObjectName(QStringLiteral("Text1"));
    QPalette white = codeField->palette();
    white.setColor(QPalette::Base, Qt::white);
    codeField->setPalette(white);
    layOut(QStringLiteral("Παρακαλώ εισάγετε τον κωδικό ασφαλείας του συστήματος:"), codeField);
}

WaitFrm::WaitFrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("WaitFrm"));
    auto* layout = new QVBoxLayout(this);
    messageLabel = new QLabel(QStringLiteral("Παρακαλώ περιμένετε"), this);
    messageLabel->setObjectName(QStringLiteral("Label1"));
    messageLabel->setAlignment(Qt::AlignCenter);
    percentLabel = new QLabel(this);
    percentLabel->setObjectName(QStringLiteral("Label2"));
    percentLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(messageLabel);
    layout->addWidget(percentLabel);
    setMinimumWidth(320);
}

void WaitFrm::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

void WaitFrm::keyPressEvent(QKeyEvent* event)
{
    // Escape would reject the dialog and hide it.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace ui
