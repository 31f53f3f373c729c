#pragma once
// The settings editor: six tabs that show a unit's settings as settings::Contents,
// let the operator change them (toggles, fields that follow the input type, the
// date and time from the computer's clock, names from the composer) and hand them
// back once the operator confirms. It has no rule of its own: what is valid is what
// the validation passed to editSettings() says.
//
// Controls are named after their control arrays with the index after an underscore:
// Combo6(0) is "Combo6_0", Text2(19) "Text2_19", Label83(2) "Label83_2"; single
// controls keep their plain names ("Combo10", "Check6", "SSTab1", "Command1"). Name
// labels and toggles carry their tag in the property "tag".

#include "settings/contents.h"
#include "settings/validation.h"

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;

namespace ui {

namespace text {
inline const QString kSettingsCaption = QStringLiteral("Προγραμματισμός VELTRANO");
inline const QString kConfirmTitle = QStringLiteral("Αλλαγή ρυθμίσεων συστήματος");
inline const QString kConfirmText =
    QStringLiteral("Προσοχή! Πρόκειται να αλλάξετε τις ρυθμίσεις του συστήματος.\r\nΘέλετε να "
                   "συνεχίσετε ?");
} // namespace text

// Tabs of SSTab1 in order.
enum SettingsTab : int {
    kPhoneTab = 0,
    kIdentityTab = 1,
    kCodesTab = 2,
    kSensorsTab = 3,
    kClockTab = 4,
    kMainsTab = 5,
};

// Accepted when the operator answered Yes to the confirmation; rejected by "Άκυρο"
// or a close from the title bar.
class SystemSettingsFrm final : public QDialog {
    Q_OBJECT

  public:
    using Clock = std::function<QDateTime()>;

    explicit SystemSettingsFrm(QWidget* parent = nullptr,
                               Clock clock = &QDateTime::currentDateTime);

    // Shows the contents; the lists follow their layout.
    void fill(const settings::Contents& contents);
    // What the controls show. Rows of inputs the layout does not have come back as
    // filled: the operator cannot reach them.
    [[nodiscard]] settings::Contents contents() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* makePhoneTab();
    QWidget* makeIdentityTab();
    QWidget* makeCodesTab();
    QWidget* makeSensorsTab();
    QWidget* makeClockTab();
    QWidget* makeMainsTab();
    QLabel* makeNameLabel(const QString& objectName, QWidget* parent);

    void Combo1_Click(int i);
    void Check6_Click();
    void SSTab1_Click(int tab);
    void Command1_Click();
    void showClockNow();
    void composeFor(QLabel* label);

    Clock clock_;
    settings::Contents filled_;
    QScrollArea* sensorTable_ = nullptr;

    QTabWidget* SSTab1 = nullptr;
    // Telephones and schedule.
    std::array<QLineEdit*, settings::kPhones> Text1{};
    QComboBox* Combo3 = nullptr;
    std::array<QComboBox*, settings::kScheduleRows> Combo6{};
    std::array<QComboBox*, settings::kScheduleRows> Combo7{};
    std::array<QComboBox*, settings::kScheduleRows> Combo8{};
    std::array<QComboBox*, settings::kScheduleRows> Combo9{};
    // Identity and codes.
    QLineEdit* Text14 = nullptr;
    QLabel* Label66 = nullptr;
    std::array<QLineEdit*, 2> Text15{};
    std::array<QLineEdit*, 2> Text16{};
    // Sensors.
    std::array<QLabel*, settings::kMaxInputs> Label8{};
    std::array<QLabel*, settings::kMaxInputs> Label44{};
    std::array<QComboBox*, settings::kMaxInputs> Combo1{};
    std::array<QLineEdit*, settings::kMaxInputs> Text2{};
    std::array<QLineEdit*, settings::kMaxInputs> Text3{};
    std::array<QComboBox*, settings::kMaxInputs> Combo2{};
    std::array<QLineEdit*, settings::kMaxInputs> Text4{};
    std::array<QLineEdit*, settings::kMaxInputs> Text5{};
    std::array<QLineEdit*, settings::kMaxInputs> Text6{};
    std::array<QLineEdit*, settings::kMaxInputs> Text7{};
    std::array<QPushButton*, settings::kMaxInputs> Check3{};
    std::array<QPushButton*, settings::kMaxInputs> Check4{};
    std::array<QPushButton*, settings::kMaxInputs> Check1{};
    std::array<QLineEdit*, settings::kMaxInputs> Text8{};
    std::array<QLineEdit*, settings::kMaxInputs> Text9{};
    std::array<QPushButton*, settings::kMaxInputs> Check2{};
    QLabel* Label43 = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QButtonGroup* selector_ = nullptr;
    // Date and time.
    std::array<QComboBox*, 3> Combo4{};
    std::array<QComboBox*, 2> Combo5{};
    QCheckBox* Check6 = nullptr;
    // Mains.
    QLabel* Label80 = nullptr;
    QLabel* Label81 = nullptr;
    std::array<QLabel*, settings::kMaxVoltages> Label83{};
    QComboBox* Combo10 = nullptr;
    QLineEdit* Text13 = nullptr;
    std::array<QPushButton*, 2> Check5{};

    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
};

// What the validation says of confirmed contents: the first rule that fails, if any.
using Validate = std::function<std::optional<settings::Failure>(const settings::Contents&)>;

// Shows the editor modally under `caption`, filled with `contents`. A confirmation
// runs `validate`; a failed rule shows its message and returns to the editor with
// everything the operator entered. The contents that passed, or nothing when the
// operator cancelled.
[[nodiscard]] std::optional<settings::Contents> editSettings(QWidget* parent,
                                                             const QString& caption,
                                                             const settings::Contents& contents,
                                                             const Validate& validate);

} // namespace ui
