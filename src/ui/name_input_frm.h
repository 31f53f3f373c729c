#pragma once
// The point-name composer: the operator builds a name from letters, digits, "-", "/"
// and vocabulary words, sees it with its character count, and hands back the name
// with its code text. Its limits and codes are settings::NameComposer's.

#include "settings/contents.h"
#include "settings/name_composer.h"

#include <QDialog>
#include <QString>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace ui {

namespace text {
inline const QString kNameInputCaption = QStringLiteral("Όνομα Σημείου");
inline const QString kPointNameCaption = QStringLiteral("Εισαγωγή ονόματος σημείου ");
inline const QString kSystemNameCaption = QStringLiteral("Εισαγωγή ονόματος συστήματος");
inline const QString kVoltageNameCaption = QStringLiteral("Εισαγωγή ονόματος τάσης ");
} // namespace text

// Accepted by OK ("OK"), rejected by "Άκυρο" or a close from the title bar.
class NameInputFrm final : public QDialog {
    Q_OBJECT

  public:
    explicit NameInputFrm(QWidget* parent = nullptr);

    // The name composed so far and its code text with the terminator.
    [[nodiscard]] settings::Name name() const;

  private:
    void addWord();
    void clearName();
    void showName();

    settings::NameComposer composer_;

    QComboBox* wordList_ = nullptr;
    QLabel* nameCaption_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* counterLabel_ = nullptr;
    QPushButton* addWordButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
};

// Shows a fresh composer modally under `caption`: the composed name, or nothing when
// the operator cancelled.
[[nodiscard]] std::optional<settings::Name> composeName(QWidget* parent, const QString& caption);

} // namespace ui
