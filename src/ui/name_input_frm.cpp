#include "ui/name_input_frm.h"

#include "ui/boxes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

namespace {

QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

NameInputFrm::NameInputFrm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NameInputFrm"));
    setWindowTitle(text::kNameInputCaption);

    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(false);
    Combo1->setMaxVisibleItems(24);
    for (const settings::NameEntry& entry : settings::nameEntries())
        Combo1->addItem(entry.text);
    // Nothing is chosen until the operator picks an entry.
    Combo1->setCurrentIndex(-1);
    Command1 = button(this, "Command1", QStringLiteral("Προσθήκη Λέξης στο Όνομα"));
    Label1 = label(this, "Label1", QStringLiteral("Καταχωρήθηκε το όνομα:"));
    Label1->hide();
    Label2 = label(this, "Label2", QString());
    Label2->setFrameShape(QFrame::Panel);
    Label2->setFrameShadow(QFrame::Sunken);
    Label2->setMinimumWidth(Label2->fontMetrics().averageCharWidth() * 44);
    Label3 = label(this, "Label3", QString());
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Command4 = button(this, "Command4", QStringLiteral("Καθαρισμός Όνόματος"));
    Command4->hide();
    Command2 = button(this, "Command2", QStringLiteral("OK"));
    Command3 = button(this, "Command3", QStringLiteral("Άκυρο"));

    auto* layout = new QVBoxLayout(this);
    auto* pick = new QHBoxLayout;
    pick->addWidget(Combo1, 1);
    pick->addWidget(Command1);
    layout->addLayout(pick);
    auto* shown = new QGridLayout;
    shown->addWidget(Label1, 0, 0);
    shown->addWidget(Command4, 0, 1, Qt::AlignRight);
    shown->addWidget(Label2, 1, 0, 1, 2);
    shown->addWidget(Label3, 2, 1);
    layout->addLayout(shown);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command2);
    buttons->addWidget(Command3);
    layout->addLayout(buttons);

    connect(Command1, &QPushButton::clicked, this, &NameInputFrm::Command1_Click);
    connect(Command4, &QPushButton::clicked, this, &NameInputFrm::Command4_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::accept);
    connect(Command3, &QPushButton::clicked, this, &QDialog::reject);
}

settings::Name NameInputFrm::name() const
{
    return {composer_.name(), composer_.finishedCode()};
}

void NameInputFrm::Command1_Click()
{
    const settings::AddResult result = composer_.add(Combo1->currentIndex());
    switch (result) {
    case settings::AddResult::NothingSelected:
        return;
    case settings::AddResult::TooManyItems:
        showBox(this, settings::kComposerTitle, settings::kTooManyItems, face::Icon::Warning);
        break;
    case settings::AddResult::TooManyCharacters:
        Label1->show();
        Command4->show();
        showBox(this, settings::kComposerTitle, settings::kTooManyCharacters, face::Icon::Warning);
        break;
    case settings::AddResult::Added:
        Label1->show();
        Command4->show();
        break;
    }
    showName();
}

void NameInputFrm::Command4_Click()
{
    composer_.clear();
    Label1->hide();
    Command4->hide();
    showName();
}

void NameInputFrm::showName()
{
    Label2->setText(composer_.name());
    Label3->setText(composer_.counter());
}

std::optional<settings::Name> composeName(QWidget* parent, const QString& caption)
{
    NameInputFrm composer(parent);
    composer.setWindowTitle(caption);
    if (composer.exec() != QDialog::Accepted)
        return std::nullopt;
    return composer.name();
}

} // namespace ui
