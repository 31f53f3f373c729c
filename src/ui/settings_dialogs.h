#pragma once
// The small windows of the settings procedure: the choice of the unit
// (SystemSelectFrm), its security code (PasswordInputFrm) and the progress of a
// transfer (WaitFrm). The two dialogs only collect a choice or a text and mark a
// confirmation in the tag of their field; the caller checks what they return.

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

// The result marker of the two dialogs: "True" after "ΟΚ".
inline const char kTagProperty[] = "tag";
inline const QString kConfirmedTag = QStringLiteral("True");

// "ΟΚ" in Greek capitals, and "Άκυρο".
inline const QString kOkCaption = QStringLiteral("ΟΚ");
inline const QString kCancelCaption = QStringLiteral("Άκυρο");

// A prompt, one field and the two buttons. "ΟΚ" marks the field and hides the
// dialog; "Άκυρο" only hides it.
class PromptDialog : public QDialog {
    Q_OBJECT

  public:
    QLabel* promptLabel = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

  protected:
    PromptDialog(QWidget* parent, const QString& name, const QString& caption);
    void layOut(const QString& prompt, QWidget* field);
};

class SystemSelectFrm final : public PromptDialog {
    Q_OBJECT

  public:
    explicit SystemSelectFrm(QWidget* parent = nullptr);

    QComboBox* unitList = nullptr; // a drop-down list: no typing
};

class PasswordInputFrm final : public PromptDialog {
    Q_OBJECT

  public:
    explicit PasswordInputFrm(QWidget* parent = nullptr);

    QLineEdit* codeField = nullptr;
};

// No buttons: it shows what the caller sets and closes when the caller unloads it.
class WaitFrm final : public QDialog {
    Q_OBJECT

  public:
    explicit WaitFrm(QWidget* parent = nullptr);

    QLabel* messageLabel = nullptr;
    QLabel* percentLabel = nullptr;

  protected:
    // The operator cannot close it: the transfer it shows goes on.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Whether a dialog's field carries the confirmation marker.
[[nodiscard]] bool confirmed(const QWidget* field);

} // namespace ui
