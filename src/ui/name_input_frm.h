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
    void Command1_Click();
    void Command4_Click();
    void showName();

    settings::NameComposer composer_;

    QComboBox* Combo1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command4 = nullptr;
};

// Shows a fresh composer modally under `caption`: the composed name, or nothing when
// the operator cancelled.
[[nodiscard]] std::optional<settings::Name> composeName(QWidget* parent, const QString& caption);

} // namespace ui
