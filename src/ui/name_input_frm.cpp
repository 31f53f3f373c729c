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

    wordList_ = new QComboBox(this);
    wordList_->setObjectName(QStringLiteral("Combo1"));
    wordList_->setEditable(false);
    wordList_->setMaxVisibleItems(24);
    for (const settings::NameEntry& entry : settings::nameEntries())
        wordList_->addItem(entry.text);
    // Nothing is chosen until the operator picks an entry.
    wordList_->setCurrentIndex(-1);
    addWordButton_ = button(this, "Command1", QStringLiteral("Προσθήκη Λέξης στο Όνομα"));
    nameCaption_ = label(this, "Label1", QStringLiteral("Καταχωρήθηκε το όνομα:"));
    nameCaption_->hide();
    nameLabel_ = label(this, "Label2", QString());
    nameLabel_->setFrameShape(QFrame::Panel);
    nameLabel_->setFrameShadow(QFrame::Sunken);
    nameLabel_->setMinimumWidth(nameLabel_->fontMetrics().averageCharWidth() * 44);
    counterLabel_ = label(this, "Label3", QString());
    counterLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    clearButton_ = button(this, "Command4", QStringLiteral("Καθαρισμός Όνόματος"));
    clearButton_->hide();
    okButton_ = button(this, "Command2", QStringLiteral("OK"));
    cancelButton_ = button(this, "Command3", QStringLiteral("Άκυρο"));

    auto* layout = new QVBoxLayout(this);
    auto* pick = new QHBoxLayout;
    pick->addWidget(wordList_, 1);
    pick->addWidget(addWordButton_);
    layout->addLayout(pick);
    auto* shown = new QGridLayout;
    shown->addWidget(nameCaption_, 0, 0);
    shown->addWidget(clearButton_, 0, 1, Qt::AlignRight);
    shown->addWidget(nameLabel_, 1, 0, 1, 2);
    shown->addWidget(counterLabel_, 2, 1);
    layout->addLayout(shown);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);

    connect(addWordButton_, &QPushButton::clicked, this, &NameInputFrm::addWord);
    connect(clearButton_, &QPushButton::clicked, this, &NameInputFrm::clearName);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

settings::Name NameInputFrm::name() const
{
    return {composer_.name(), composer_.finishedCode()};
}

void NameInputFrm::addWord()
{
    const settings::AddResult result = composer_.add(wordList_->currentIndex());
    switch (result) {
    case settings::AddResult::NothingSelected:
        return;
    case settings::AddResult::TooManyItems:
        showBox(this, settings::kComposerTitle, settings::kTooManyItems, face::Icon::Warning);
        break;
    case settings::AddResult::TooManyCharacters:
        nameCaption_->show();
        clearButton_->show();
        showBox(this, settings::kComposerTitle, settings::kTooManyCharacters, face::Icon::Warning);
        break;
    case settings::AddResult::Added:
        nameCaption_->show();
        clearButton_->show();
        break;
    }
    showName();
}

void NameInputFrm::clearName()
{
    composer_.clear();
    nameCaption_->hide();
    clearButton_->hide();
    showName();
}

void NameInputFrm::showName()
{
    nameLabel_->setText(composer_.name());
    counterLabel_->setText(composer_.counter());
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
