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
    Label1 = new QLabel(prompt, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(Label1);
    layout->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Command1 = new QPushButton(kOkCaption, this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command2 = new QPushButton(kCancelCaption, this);
    Command2->setObjectName(QStringLiteral("Command2"));
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    layout->addLayout(buttons);
    connect(Command1, &QPushButton::clicked, this, [this, field] {
        field->setProperty(kTagProperty, kConfirmedTag);
        hide();
    });
    connect(Command2, &QPushButton::clicked, this, &QWidget::hide);
}

bool confirmed(const QWidget* field)
{
    return field->property(kTagProperty).toString() == kConfirmedTag;
}

SystemSelectFrm::SystemSelectFrm(QWidget* parent)
    : PromptDialog(parent, QStringLiteral("SystemSelectFrm"), QStringLiteral("Αλλαγή Ρυθμίσεων"))
{
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(false);
    Combo1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    layOut(QStringLiteral("Παρακαλώ επιλέξτε σύστημα:"), Combo1);
}

PasswordInputFrm::PasswordInputFrm(QWidget* parent)
    : PromptDialog(parent, QStringLiteral("PasswordInputFrm"), QStringLiteral("Εισαγωγή κωδικού"))
{
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    QPalette white = Text1->palette();
    white.setColor(QPalette::Base, Qt::white);
    Text1->setPalette(white);
    layOut(QStringLiteral("Παρακαλώ εισάγετε τον κωδικό ασφαλείας του συστήματος:"), Text1);
}

WaitFrm::WaitFrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("WaitFrm"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Παρακαλώ περιμένετε"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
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
