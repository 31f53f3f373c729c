#include "ui/system_settings_frm.h"

#include "settings/editor_texts.h"
#include "ui/boxes.h"
#include "ui/name_input_frm.h"
#include "ui/toggle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace ui {

namespace {

constexpr int kYearBase = 2000;
constexpr int kLastYear = 2255;
constexpr int kNumberBoxChars = 8;
constexpr int kNameLabelChars = 30;
constexpr int kWindowHeightPx = 720;

QString arrayName(const char* control, int index)
{
    return QString::fromLatin1(control) + u'_' + QString::number(index);
}

template <typename W> W* named(W* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

QComboBox* list(QWidget* parent, const QString& name)
{
    auto* combo = named(new QComboBox(parent), name);
    combo->setEditable(false);
    return combo;
}

QLineEdit* box(QWidget* parent, const QString& name, int chars)
{
    auto* edit = named(new QLineEdit(parent), name);
    // Room for `chars` characters and the frame; no more, so that a row fits a screen.
    edit->setFixedWidth(edit->fontMetrics().averageCharWidth() * (chars + 2));
    return edit;
}

// A caption before its field: "Αριθμός Συστήματος :".
QString before(const QString& caption)
{
    return caption + QStringLiteral(" :");
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// "00".."59" as the lists show hours and minutes.
QString twoDigits(int n)
{
    return n <= 9 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
}

// Hours "00".."23" or minutes "00".."59", after an empty entry for the schedule.
void fillTimes(QComboBox* combo, int count, bool emptyFirst)
{
    if (emptyFirst)
        combo->addItem(QString());
    for (int n = 0; n < count; ++n)
        combo->addItem(twoDigits(n));
}

void setName(QLabel* label, const settings::Name& name)
{
    label->setText(name.text);
    label->setProperty(kTagProperty, name.code);
    label->setToolTip(name.text);
}

settings::Name nameOf(const QLabel* label)
{
    return {label->text(), label->property(kTagProperty).toString()};
}

int inputIndex(std::size_t i)
{
    return static_cast<int>(i);
}

} // namespace

SystemSettingsFrm::SystemSettingsFrm(QWidget* parent, Clock clock)
    : QDialog(parent), clock_(std::move(clock))
{
    setObjectName(QStringLiteral("SystemSettingsFrm"));
    setWindowTitle(text::kSettingsCaption);

    tabs_ = named(new QTabWidget(this), QStringLiteral("SSTab1"));
    tabs_->addTab(makePhoneTab(), QStringLiteral("Τηλεφωνική Ειδοποίηση"));
    tabs_->addTab(makeIdentityTab(), QStringLiteral("Αναγνωριστικά Συστήματος"));
    tabs_->addTab(makeCodesTab(), QStringLiteral("Κωδικοί Συστήματος"));
    tabs_->addTab(makeSensorsTab(), QStringLiteral("Ρυθμίσεις Αισθητηρίων"));
    tabs_->addTab(makeClockTab(), QStringLiteral("Ημερομηνία και Ώρα"));
    tabs_->addTab(makeMainsTab(), settings::kMainsCaption);
    tabs_->setCurrentIndex(kSensorsTab);

    okButton_ = named(new QPushButton(QStringLiteral("ΟΚ"), this), QStringLiteral("Command1"));
    cancelButton_ =
        named(new QPushButton(QStringLiteral("Άκυρο"), this), QStringLiteral("Command2"));
    okButton_->setAutoDefault(false);
    cancelButton_->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);

    fill(filled_);
    // Wide enough for the whole sensor table when the screen allows it.
    const int tableWidth = sensorTable_->widget()->sizeHint().width()
                           + sensorTable_->verticalScrollBar()->sizeHint().width()
                           + 2 * sensorTable_->frameWidth();
    const QRect screen = this->screen()->availableGeometry();
    resize(std::min(tableWidth + 4 * layout->contentsMargins().left(), screen.width()),
           std::min(kWindowHeightPx, screen.height()));

    connect(tabs_, &QTabWidget::currentChanged, this, &SystemSettingsFrm::onTabChanged);
    connect(okButton_, &QPushButton::clicked, this, &SystemSettingsFrm::confirm);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* SystemSettingsFrm::makePhoneTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);

    auto* phones = new QGroupBox(before(settings::kPhonesCaption), tab);
    auto* phoneGrid = new QGridLayout(phones);
    for (int k = 0; k < settings::kPhones; ++k) {
        phoneGrid->addWidget(new QLabel(QString::number(k + 1), phones), k / 2, 2 * (k % 2));
        phoneFields_[std::size_t(k)] = box(phones, arrayName("Text1", k), 24);
        phoneGrid->addWidget(phoneFields_[std::size_t(k)], k / 2, 2 * (k % 2) + 1);
    }
    auto* rings = new QHBoxLayout;
    rings->addWidget(new QLabel(before(settings::kRingsCaption), phones));
    ringsList_ = list(phones, QStringLiteral("Combo3"));
    for (int n = settings::kRingsOffset; n < settings::kRingsOffset + settings::kRingPositions; ++n)
        ringsList_->addItem(QString::number(n));
    ringsList_->setCurrentIndex(0);
    rings->addWidget(ringsList_);
    rings->addStretch(1);
    phoneGrid->addLayout(rings, 2, 0, 1, 4);
    phoneGrid->setColumnStretch(4, 1);
    layout->addWidget(phones);

    auto* schedule = new QGroupBox(before(settings::kScheduleCaption), tab);
    auto* grid = new QGridLayout(schedule);
    const QStringList heads = {QStringLiteral("Ώρες"), QStringLiteral("Λεπτά"),
                               QStringLiteral("Ώρες"), QStringLiteral("Λεπτά")};
    for (int c = 0; c < heads.size(); ++c)
        grid->addWidget(caption(heads[c], schedule), 0, 2 + c + (c >= 2 ? 1 : 0));
    for (int r = 0; r < settings::kScheduleRows; ++r) {
        const auto k = std::size_t(r);
        const int row = r + 1;
        if (r % 2 == 0)
            grid->addWidget(new QLabel(settings::kDayCaptions[r / 2], schedule), row, 0);
        grid->addWidget(
            new QLabel((r % 2 == 0 ? settings::kFirstPeriodCaption : settings::kSecondPeriodCaption)
                           + u':',
                       schedule),
            row, 1);
        startHourLists_[k] = list(schedule, arrayName("Combo6", r));
        startMinuteLists_[k] = list(schedule, arrayName("Combo7", r));
        endHourLists_[k] = list(schedule, arrayName("Combo8", r));
        endMinuteLists_[k] = list(schedule, arrayName("Combo9", r));
        fillTimes(startHourLists_[k], 24, true);
        fillTimes(startMinuteLists_[k], 60, true);
        fillTimes(endHourLists_[k], 24, true);
        fillTimes(endMinuteLists_[k], 60, true);
        grid->addWidget(startHourLists_[k], row, 2);
        grid->addWidget(startMinuteLists_[k], row, 3);
        grid->addWidget(new QLabel(QStringLiteral("-"), schedule), row, 4);
        grid->addWidget(endHourLists_[k], row, 5);
        grid->addWidget(endMinuteLists_[k], row, 6);
    }
    grid->setColumnStretch(7, 1);
    layout->addWidget(schedule);
    layout->addStretch(1);
    return tab;
}

QLabel* SystemSettingsFrm::makeNameLabel(const QString& objectName, QWidget* parent)
{
    auto* label = named(new QLabel(parent), objectName);
    // A name from a unit is shown as it is, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumWidth(label->fontMetrics().averageCharWidth() * kNameLabelChars);
    label->installEventFilter(this);
    return label;
}

QWidget* SystemSettingsFrm::makeIdentityTab()
{
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);
    grid->addWidget(new QLabel(before(settings::kSystemNumberCaption), tab), 0, 0);
    systemNumberField_ = box(tab, QStringLiteral("Text14"), kNumberBoxChars);
    grid->addWidget(systemNumberField_, 0, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(before(settings::kSystemNameCaption), tab), 1, 0);
    systemNameLabel_ = makeNameLabel(QStringLiteral("Label66"), tab);
    systemNameLabel_->setMinimumWidth(systemNameLabel_->fontMetrics().averageCharWidth() * 44);
    grid->addWidget(systemNameLabel_, 1, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(2, 1);
    return tab;
}

QWidget* SystemSettingsFrm::makeCodesTab()
{
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);
    const QStringList captions = {
        QStringLiteral("Κωδικός Εισόδου :"), QStringLiteral("Επιβεβαίωση Κωδικού Εισόδου :"),
        QStringLiteral("Κωδικός Ασφαλείας :"), QStringLiteral("Επιβεβαίωση Κωδικού Ασφαλείας :")};
    for (int n = 0; n < 4; ++n) {
        QLineEdit* edit = box(tab, arrayName(n < 2 ? "Text15" : "Text16", n % 2), 12);
        edit->setEchoMode(QLineEdit::Password);
        (n < 2 ? entryCodeFields_ : securityCodeFields_)[std::size_t(n % 2)] = edit;
        grid->addWidget(new QLabel(captions[n], tab), n, 0);
        grid->addWidget(edit, n, 1);
    }
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);
    return tab;
}

QWidget* SystemSettingsFrm::makeSensorsTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    auto* scroll = new QScrollArea(tab);
    scroll->setWidgetResizable(true);
    auto* table = new QWidget;
    auto* grid = new QGridLayout(table);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(2);

    // Two caption rows: "Καταγραφή Συμβάντων" stands over "Εντός" and "Εκτός".
    const auto head = [&](const QString& text, int column) {
        QLabel* label = caption(text, table);
        // Long captions wrap over the two rows rather than widen their column.
        label->setMaximumWidth(label->fontMetrics().averageCharWidth() * (kNumberBoxChars + 6));
        grid->addWidget(label, 0, column, 2, 1);
    };
    grid->addWidget(caption(settings::kPointNameCaption, table), 0, 1, 2, 1);
    grid->addWidget(caption(settings::kTypeCaption, table), 0, 2, 2, 1);
    head(settings::kUpperLimitCaption, 3);
    head(settings::kLowerLimitCaption, 4);
    head(settings::kLoggingRateCaption, 5);
    head(settings::kDeviationCaption, 6);
    head(settings::kHysteresisCaption, 7);
    head(settings::kDelayCaption, 8);
    grid->addWidget(caption(settings::kEventLoggingCaption, table), 0, 9, 1, 2);
    grid->addWidget(caption(settings::kInsideCaption, table), 1, 9);
    grid->addWidget(caption(settings::kOutsideCaption, table), 1, 10);
    head(settings::kMessagesCaption, 11);
    head(settings::kReading4mACaption, 12);
    head(settings::kReading20mACaption, 13);
    head(settings::kActiveCaption, 14);

    for (int i = 0; i < settings::kMaxInputs; ++i) {
        const auto k = std::size_t(i);
        const int row = i + 2;
        inputLabels_[k] =
            named(new QLabel(settings::kInputCaption + u' ' + QString::number(i + 1), table),
                  arrayName("Label8", i));
        pointNameLabels_[k] = makeNameLabel(arrayName("Label44", i), table);
        typeLists_[k] = list(table, arrayName("Combo1", i));
        typeLists_[k]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        upperLimitFields_[k] = box(table, arrayName("Text2", i), kNumberBoxChars);
        lowerLimitFields_[k] = box(table, arrayName("Text3", i), kNumberBoxChars);
        contactStateLists_[k] = list(table, arrayName("Combo2", i));
        contactStateLists_[k]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        loggingRateFields_[k] = box(table, arrayName("Text4", i), kNumberBoxChars);
        deviationFields_[k] = box(table, arrayName("Text5", i), kNumberBoxChars);
        hysteresisFields_[k] = box(table, arrayName("Text6", i), kNumberBoxChars);
        delayFields_[k] = box(table, arrayName("Text7", i), kNumberBoxChars);
        logInsideToggles_[k] = makeToggle(yesNoLook(), arrayName("Check3", i), table);
        logOutsideToggles_[k] = makeToggle(yesNoLook(), arrayName("Check4", i), table);
        messagesToggles_[k] = makeToggle(yesNoLook(), arrayName("Check1", i), table);
        reading4mAFields_[k] = box(table, arrayName("Text8", i), kNumberBoxChars);
        reading20mAFields_[k] = box(table, arrayName("Text9", i), kNumberBoxChars);
        activeToggles_[k] = makeToggle(activeLook(), arrayName("Check2", i), table);
        // The contact state list takes the place of the two limits.
        contactStateLists_[k]->hide();
        const std::array<QWidget*, 15> cells = {
            inputLabels_[k],      pointNameLabels_[k],   typeLists_[k],
            upperLimitFields_[k], lowerLimitFields_[k],  loggingRateFields_[k],
            deviationFields_[k],  hysteresisFields_[k],  delayFields_[k],
            logInsideToggles_[k], logOutsideToggles_[k], messagesToggles_[k],
            reading4mAFields_[k], reading20mAFields_[k], activeToggles_[k]};
        for (int c = 0; c < int(cells.size()); ++c)
            grid->addWidget(cells[std::size_t(c)], row, c);
        grid->addWidget(contactStateLists_[k], row, 3, 1, 2);
        connect(typeLists_[k], &QComboBox::currentIndexChanged, this,
                [this, i] { showFieldsOfType(i); });
    }
    grid->setRowStretch(settings::kMaxInputs + 2, 1);
    scroll->setWidget(table);
    layout->addWidget(scroll, 1);
    sensorTable_ = scroll;

    auto* selector = new QHBoxLayout;
    selectorLabel_ = named(new QLabel(settings::kSelectorCaption, tab), QStringLiteral("Label43"));
    // Padded to the width of "12 V", so that the two buttons line up.
    selector5VButton_ = named(new QRadioButton(QStringLiteral("  ") + settings::kSelector5V, tab),
                              QStringLiteral("Option1"));
    selector12VButton_ =
        named(new QRadioButton(settings::kSelector12V, tab), QStringLiteral("Option2"));
    selector_ = new QButtonGroup(tab);
    selector_->addButton(selector5VButton_);
    selector_->addButton(selector12VButton_);
    selector->addWidget(selectorLabel_);
    selector->addWidget(selector5VButton_);
    selector->addWidget(selector12VButton_);
    selector->addStretch(1);
    layout->addLayout(selector);
    return tab;
}

QWidget* SystemSettingsFrm::makeClockTab()
{
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);
    const QStringList dateHeads = {QStringLiteral("Ημέρα"), QStringLiteral("Μήνας"),
                                   QStringLiteral("Έτος")};
    grid->addWidget(new QLabel(QStringLiteral("Ημερομηνία:"), tab), 1, 0);
    for (int n = 0; n < 3; ++n) {
        grid->addWidget(caption(dateHeads[n], tab), 0, 1 + n);
        dateLists_[std::size_t(n)] = list(tab, arrayName("Combo4", n));
        grid->addWidget(dateLists_[std::size_t(n)], 1, 1 + n);
    }
    for (int n = 1; n <= kLastYear; ++n) {
        if (n <= 12)
            dateLists_[1]->addItem(QString::number(n));
        if (n <= 31)
            dateLists_[0]->addItem(QString::number(n));
        else if (n >= kYearBase)
            dateLists_[2]->addItem(QString::number(n));
    }
    grid->addWidget(new QLabel(QStringLiteral("Ώρα:"), tab), 3, 0);
    grid->addWidget(caption(QStringLiteral("Ώρες"), tab), 2, 1);
    grid->addWidget(caption(QStringLiteral("Λεπτά"), tab), 2, 2);
    for (int n = 0; n < 2; ++n) {
        timeLists_[std::size_t(n)] = list(tab, arrayName("Combo5", n));
        fillTimes(timeLists_[std::size_t(n)], n == 0 ? 24 : 60, false);
        grid->addWidget(timeLists_[std::size_t(n)], 3, 1 + n);
    }
    clockFromComputerBox_ =
        named(new QCheckBox(QStringLiteral("Αυτόματη ρύθμιση απο το ρολόι του υπολογιστή"), tab),
              QStringLiteral("Check6"));
    grid->addWidget(clockFromComputerBox_, 4, 0, 1, 5);
    grid->setColumnStretch(4, 1);
    grid->setRowStretch(5, 1);
    connect(clockFromComputerBox_, &QCheckBox::clicked, this,
            &SystemSettingsFrm::followClockChoice);
    return tab;
}

QWidget* SystemSettingsFrm::makeMainsTab()
{
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);
    grid->addWidget(caption(settings::kVoltageNameCaption, tab), 0, 1);
    for (int j = 0; j < settings::kMaxVoltages; ++j) {
        auto* row = new QLabel(settings::kVoltageCaption + u' ' + QString::number(j + 1), tab);
        if (j == 1)
            voltage2Label_ = named(row, QStringLiteral("Label80"));
        else if (j == 2)
            voltage3Label_ = named(row, QStringLiteral("Label81"));
        QLabel* name = makeNameLabel(arrayName("Label83", j), tab);
        name->setMinimumWidth(name->fontMetrics().averageCharWidth() * 44);
        voltageNameLabels_[std::size_t(j)] = name;
        grid->addWidget(row, 1 + j, 0);
        grid->addWidget(name, 1 + j, 1, 1, 2);
    }
    grid->addWidget(new QLabel(settings::kMonitoredVoltagesCaption, tab), 4, 0);
    monitoredVoltagesList_ = list(tab, QStringLiteral("Combo10"));
    grid->addWidget(monitoredVoltagesList_, 4, 1);
    grid->addWidget(new QLabel(settings::kInterruptionDelayCaption, tab), 5, 0);
    interruptionDelayField_ = box(tab, QStringLiteral("Text13"), kNumberBoxChars);
    grid->addWidget(interruptionDelayField_, 5, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(settings::kEventLoggingCaption, tab), 6, 0);
    mainsLoggingToggle_ = makeToggle(yesNoLook(), arrayName("Check5", 0), tab);
    grid->addWidget(mainsLoggingToggle_, 6, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(settings::kMessagesCaption, tab), 7, 0);
    mainsMessagesToggle_ = makeToggle(yesNoLook(), arrayName("Check5", 1), tab);
    grid->addWidget(mainsMessagesToggle_, 7, 1, Qt::AlignLeft);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(8, 1);
    return tab;
}

void SystemSettingsFrm::fill(const settings::Contents& c)
{
    filled_ = c;
    const int inputs = settings::inputCount(c.layout);
    for (std::size_t k = 0; k < settings::kMaxInputs; ++k) {
        const int i = inputIndex(k);
        const settings::InputContents& in = c.inputs[k];
        const bool present = i < inputs;
        // Only the inputs of the layout get their lists; the type is chosen before
        // the limits are shown.
        typeLists_[k]->clear();
        contactStateLists_[k]->clear();
        if (present) {
            for (const settings::TypeEntry& entry : settings::typeEntries(c.layout, i))
                typeLists_[k]->addItem(entry.text, entry.code);
            contactStateLists_[k]->addItems(settings::contactStates());
        }
        typeLists_[k]->setCurrentIndex(in.type);
        contactStateLists_[k]->setCurrentIndex(in.contactState);
        setName(pointNameLabels_[k], in.name);
        upperLimitFields_[k]->setText(in.upper);
        lowerLimitFields_[k]->setText(in.lower);
        loggingRateFields_[k]->setText(in.loggingRate);
        deviationFields_[k]->setText(in.deviation);
        hysteresisFields_[k]->setText(in.hysteresis);
        delayFields_[k]->setText(in.delay);
        logInsideToggles_[k]->setChecked(in.logInside);
        logOutsideToggles_[k]->setChecked(in.logOutside);
        messagesToggles_[k]->setChecked(in.messages);
        reading4mAFields_[k]->setText(in.reading4mA);
        reading20mAFields_[k]->setText(in.reading20mA);
        activeToggles_[k]->setChecked(in.active);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 inputLabels_[k], pointNameLabels_[k], typeLists_[k], upperLimitFields_[k],
                 lowerLimitFields_[k], contactStateLists_[k], loggingRateFields_[k],
                 deviationFields_[k], hysteresisFields_[k], delayFields_[k], logInsideToggles_[k],
                 logOutsideToggles_[k], messagesToggles_[k], reading4mAFields_[k],
                 reading20mAFields_[k], activeToggles_[k]})
            w->setEnabled(present);
        showFieldsOfType(i);
    }

    const bool twenty = c.layout == settings::Layout::TwentyInputs;
    (c.selector12V ? selector12VButton_ : selector5VButton_)->setChecked(true);
    selector5VButton_->setEnabled(twenty && c.selectorEnabled);
    selector12VButton_->setEnabled(twenty && c.selectorEnabled);
    selectorLabel_->setEnabled(twenty);
    voltage2Label_->setEnabled(twenty);
    voltage3Label_->setEnabled(twenty);
    const int voltages = settings::voltageCount(c.layout);
    for (std::size_t j = 0; j < settings::kMaxVoltages; ++j) {
        setName(voltageNameLabels_[j], c.voltageNames[j]);
        voltageNameLabels_[j]->setEnabled(inputIndex(j) < voltages);
    }
    monitoredVoltagesList_->clear();
    monitoredVoltagesList_->addItems(settings::voltageEntries(c.layout));
    monitoredVoltagesList_->setCurrentIndex(c.monitoredVoltages);
    interruptionDelayField_->setText(c.interruptionDelay);
    mainsLoggingToggle_->setChecked(c.mainsLogging);
    mainsMessagesToggle_->setChecked(c.mainsMessages);

    for (std::size_t k = 0; k < settings::kPhones; ++k)
        phoneFields_[k]->setText(c.phones[k]);
    ringsList_->setCurrentIndex(c.rings);
    for (std::size_t r = 0; r < settings::kScheduleRows; ++r) {
        startHourLists_[r]->setCurrentIndex(c.schedule[r].startHour);
        startMinuteLists_[r]->setCurrentIndex(c.schedule[r].startMinute);
        endHourLists_[r]->setCurrentIndex(c.schedule[r].endHour);
        endMinuteLists_[r]->setCurrentIndex(c.schedule[r].endMinute);
    }
    systemNumberField_->setText(c.systemNumber);
    setName(systemNameLabel_, c.systemName);
    for (std::size_t n = 0; n < 2; ++n) {
        entryCodeFields_[n]->setText(c.entryCode[n]);
        securityCodeFields_[n]->setText(c.securityCode[n]);
    }

    clockFromComputerBox_->setChecked(c.clockFromComputer);
    dateLists_[0]->setCurrentIndex(c.day);
    dateLists_[1]->setCurrentIndex(c.month);
    dateLists_[2]->setCurrentIndex(c.year);
    timeLists_[0]->setCurrentIndex(c.hour);
    timeLists_[1]->setCurrentIndex(c.minute);
    followClockChoice();
}

settings::Contents SystemSettingsFrm::contents() const
{
    settings::Contents c = filled_;
    const int inputs = settings::inputCount(c.layout);
    for (std::size_t k = 0; k < std::size_t(inputs); ++k) {
        settings::InputContents& in = c.inputs[k];
        in.name = nameOf(pointNameLabels_[k]);
        in.type = typeLists_[k]->currentIndex();
        in.upper = upperLimitFields_[k]->text();
        in.lower = lowerLimitFields_[k]->text();
        in.contactState = contactStateLists_[k]->currentIndex();
        in.loggingRate = loggingRateFields_[k]->text();
        in.deviation = deviationFields_[k]->text();
        in.hysteresis = hysteresisFields_[k]->text();
        in.delay = delayFields_[k]->text();
        in.logInside = logInsideToggles_[k]->isChecked();
        in.logOutside = logOutsideToggles_[k]->isChecked();
        in.messages = messagesToggles_[k]->isChecked();
        in.reading4mA = reading4mAFields_[k]->text();
        in.reading20mA = reading20mAFields_[k]->text();
        in.active = activeToggles_[k]->isChecked();
    }
    c.selector12V = selector12VButton_->isChecked();
    for (std::size_t j = 0; j < settings::kMaxVoltages; ++j)
        c.voltageNames[j] = nameOf(voltageNameLabels_[j]);
    c.monitoredVoltages = monitoredVoltagesList_->currentIndex();
    c.interruptionDelay = interruptionDelayField_->text();
    c.mainsLogging = mainsLoggingToggle_->isChecked();
    c.mainsMessages = mainsMessagesToggle_->isChecked();
    for (std::size_t k = 0; k < settings::kPhones; ++k)
        c.phones[k] = phoneFields_[k]->text();
    c.rings = ringsList_->currentIndex();
    for (std::size_t r = 0; r < settings::kScheduleRows; ++r)
        c.schedule[r] = {startHourLists_[r]->currentIndex(), startMinuteLists_[r]->currentIndex(),
                         endHourLists_[r]->currentIndex(), endMinuteLists_[r]->currentIndex()};
    c.systemNumber = systemNumberField_->text();
    c.systemName = nameOf(systemNameLabel_);
    for (std::size_t n = 0; n < 2; ++n) {
        c.entryCode[n] = entryCodeFields_[n]->text();
        c.securityCode[n] = securityCodeFields_[n]->text();
    }
    c.clockFromComputer = clockFromComputerBox_->isChecked();
    c.day = dateLists_[0]->currentIndex();
    c.month = dateLists_[1]->currentIndex();
    c.year = dateLists_[2]->currentIndex();
    c.hour = timeLists_[0]->currentIndex();
    c.minute = timeLists_[1]->currentIndex();
    return c;
}

void SystemSettingsFrm::showFieldsOfType(int i)
{
    const auto k = std::size_t(i);
    // A row the layout does not have stays disabled whatever its list shows.
    const bool present = i < settings::inputCount(filled_.layout);
    const QVariant type = typeLists_[k]->currentData();
    const int t = type.isValid() ? type.toInt() : -1;
    deviationFields_[k]->setEnabled(present && settings::isMeasuringType(t));
    hysteresisFields_[k]->setEnabled(present && settings::isMeasuringType(t));
    const bool contact = settings::isContactType(t);
    upperLimitFields_[k]->setVisible(!contact);
    lowerLimitFields_[k]->setVisible(!contact);
    contactStateLists_[k]->setVisible(contact);
    reading4mAFields_[k]->setEnabled(present && settings::isTransmitterType(t));
    reading20mAFields_[k]->setEnabled(present && settings::isTransmitterType(t));
}

void SystemSettingsFrm::followClockChoice()
{
    const bool fromClock = clockFromComputerBox_->isChecked();
    for (QComboBox* combo : dateLists_)
        combo->setEnabled(!fromClock);
    for (QComboBox* combo : timeLists_)
        combo->setEnabled(!fromClock);
    if (fromClock)
        showClockNow();
}

void SystemSettingsFrm::onTabChanged(int tab)
{
    if (tab == kClockTab && clockFromComputerBox_->isChecked())
        showClockNow();
}

void SystemSettingsFrm::showClockNow()
{
    const QDateTime now = clock_();
    dateLists_[0]->setCurrentIndex(now.date().day() - 1);
    dateLists_[1]->setCurrentIndex(now.date().month() - 1);
    dateLists_[2]->setCurrentIndex(now.date().year() - kYearBase);
    timeLists_[0]->setCurrentIndex(now.time().hour());
    timeLists_[1]->setCurrentIndex(now.time().minute());
}

void SystemSettingsFrm::confirm()
{
    if (askBox(this, text::kConfirmTitle, text::kConfirmText, face::Icon::Exclamation))
        accept();
}

bool SystemSettingsFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto* label = qobject_cast<QLabel*>(watched);
        if (label && label->isEnabled()) {
            composeFor(label);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SystemSettingsFrm::composeFor(QLabel* label)
{
    QString title;
    for (std::size_t i = 0; i < pointNameLabels_.size(); ++i)
        if (label == pointNameLabels_[i])
            title = text::kPointNameCaption + QString::number(i + 1);
    for (std::size_t j = 0; j < voltageNameLabels_.size(); ++j)
        if (label == voltageNameLabels_[j])
            title = text::kVoltageNameCaption + QString::number(j + 1);
    if (label == systemNameLabel_)
        title = text::kSystemNameCaption;
    if (const std::optional<settings::Name> name = composeName(this, title))
        setName(label, *name);
}

std::optional<settings::Contents> editSettings(QWidget* parent, const QString& caption,
                                               const settings::Contents& contents,
                                               const Validate& validate)
{
    SystemSettingsFrm form(parent);
    form.setWindowTitle(caption);
    form.fill(contents);
    while (form.exec() == QDialog::Accepted) {
        settings::Contents edited = form.contents();
        const std::optional<settings::Failure> failure = validate(edited);
        if (!failure)
            return edited;
        showBox(parent, settings::kValidationTitle, failure->message, face::Icon::Warning);
    }
    return std::nullopt;
}

} // namespace ui
