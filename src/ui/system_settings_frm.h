#pragma once
// The settings editor: six tabs that show a unit's settings as settings::Contents,
// let the operator change them (toggles, fields that follow the input type, the
// date and time from the computer's clock, names from the composer) and hand them
// back once the operator confirms. It has no rule of its own: what is valid is what
// the validation passed to editSettings() says.
//
// Object names, which the tests find the controls by, follow the control arrays
// with the index after an underscore: "Combo6_0", "Text2_19", "Label83_2"; single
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

// Tabs of tabs_ in order.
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

    void showFieldsOfType(int i);
    void followClockChoice();
    void onTabChanged(int tab);
    void confirm();
    void showClockNow();
    void composeFor(QLabel* label);

    Clock clock_;
    settings::Contents filled_;
    QScrollArea* sensorTable_ = nullptr;

    QTabWidget* tabs_ = nullptr;
    // Telephones and schedule.
    std::array<QLineEdit*, settings::kPhones> phoneFields_{};
    QComboBox* ringsList_ = nullptr;
    std::array<QComboBox*, settings::kScheduleRows> startHourLists_{};
    std::array<QComboBox*, settings::kScheduleRows> startMinuteLists_{};
    std::array<QComboBox*, settings::kScheduleRows> endHourLists_{};
    std::array<QComboBox*, settings::kScheduleRows> endMinuteLists_{};
    // Identity and codes.
    QLineEdit* systemNumberField_ = nullptr;
    QLabel* systemNameLabel_ = nullptr;
    std::array<QLineEdit*, 2> entryCodeFields_{};    // the code and its confirmation
    std::array<QLineEdit*, 2> securityCodeFields_{}; // the code and its confirmation
    // Sensors.
    std::array<QLabel*, settings::kMaxInputs> inputLabels_{};
    std::array<QLabel*, settings::kMaxInputs> pointNameLabels_{};
    std::array<QComboBox*, settings::kMaxInputs> typeLists_{};
    std::array<QLineEdit*, settings::kMaxInputs> upperLimitFields_{};
    std::array<QLineEdit*, settings::kMaxInputs> lowerLimitFields_{};
    std::array<QComboBox*, settings::kMaxInputs> contactStateLists_{};
    std::array<QLineEdit*, settings::kMaxInputs> loggingRateFields_{};
    std::array<QLineEdit*, settings::kMaxInputs> deviationFields_{};
    std::array<QLineEdit*, settings::kMaxInputs> hysteresisFields_{};
    std::array<QLineEdit*, settings::kMaxInputs> delayFields_{};
    std::array<QPushButton*, settings::kMaxInputs> logInsideToggles_{};
    std::array<QPushButton*, settings::kMaxInputs> logOutsideToggles_{};
    std::array<QPushButton*, settings::kMaxInputs> messagesToggles_{};
    std::array<QLineEdit*, settings::kMaxInputs> reading4mAFields_{};
    std::array<QLineEdit*, settings::kMaxInputs> reading20mAFields_{};
    std::array<QPushButton*, settings::kMaxInputs> activeToggles_{};
    QLabel* selectorLabel_ = nullptr;
    QRadioButton* selector5VButton_ = nullptr;
    QRadioButton* selector12VButton_ = nullptr;
    QButtonGroup* selector_ = nullptr;
    // Date and time.
    std::array<QComboBox*, 3> dateLists_{}; // day, month, year
    std::array<QComboBox*, 2> timeLists_{}; // hour, minute
    QCheckBox* clockFromComputerBox_ = nullptr;
    // Mains.
    // The captions of voltages 2 and 3, which only the twenty-input layout has.
    QLabel* voltage2Label_ = nullptr;
    QLabel* voltage3Label_ = nullptr;
    std::array<QLabel*, settings::kMaxVoltages> voltageNameLabels_{};
    QComboBox* monitoredVoltagesList_ = nullptr;
    QLineEdit* interruptionDelayField_ = nullptr;
    QPushButton* mainsLoggingToggle_ = nullptr;
    QPushButton* mainsMessagesToggle_ = nullptr;

    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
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
