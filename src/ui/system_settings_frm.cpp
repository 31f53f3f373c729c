#include "ui/system_settings_frm.h"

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

const QStringList kDays = {
    QStringLiteral("Κυριακή"), QStringLiteral("Δευτέρα"), QStringLiteral("Τρίτη"),
    QStringLiteral("Τετάρτη"), QStringLiteral("Πέμπτη"),  QStringLiteral("Παρασκευή"),
    QStringLiteral("Σάββατο"),
};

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

    SSTab1 = named(new QTabWidget(this), QStringLiteral("SSTab1"));
    SSTab1->addTab(makePhoneTab(), QStringLiteral("Τηλεφωνική Ειδοποίηση"));
    SSTab1->addTab(makeIdentityTab(), QStringLiteral("Αναγνωριστικά Συστήματος"));
    SSTab1->addTab(makeCodesTab(), QStringLiteral("Κωδικοί Συστήματος"));
    SSTab1->addTab(makeSensorsTab(), QStringLiteral("Ρυθμίσεις Αισθητηρίων"));
    SSTab1->addTab(makeClockTab(), QStringLiteral("Ημερομηνία και Ώρα"));
    SSTab1->addTab(makeMainsTab(), QStringLiteral("Ρυθμίσεις Δικτύου Ρεύματος"));
    SSTab1->setCurrentIndex(kSensorsTab);

    Command1 = named(new QPushButton(QStringLiteral("ΟΚ"), this), QStringLiteral("Command1"));
    Command2 = named(new QPushButton(QStringLiteral("Άκυρο"), this), QStringLiteral("Command2"));
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SSTab1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    layout->addLayout(buttons);

    fill(filled_);
    // Wide enough for the whole sensor table when the screen allows it.
    const int tableWidth = sensorTable_->widget()->sizeHint().width()
                           + sensorTable_->verticalScrollBar()->sizeHint().width()
                           + 2 * sensorTable_->frameWidth();
    const QRect screen = this->screen()->availableGeometry();
    resize(std::min(tableWidth + 4 * layout->contentsMargins().left(), screen.width()),
           std::min(kWindowHeightPx, screen.height()));

    connect(SSTab1, &QTabWidget::currentChanged, this, &SystemSettingsFrm::SSTab1_Click);
    connect(Command1, &QPushButton::clicked, this, &SystemSettingsFrm::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* SystemSettingsFrm::makePhoneTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);

    auto* phones = new QGroupBox(QStringLiteral("Τηλέφωνα Ειδοποίησης :"), tab);
    auto* phoneGrid = new QGridLayout(phones);
    for (int k = 0; k < settings::kPhones; ++k) {
        phoneGrid->addWidget(new QLabel(QString::number(k + 1), phones), k / 2, 2 * (k % 2));
        Text1[std::size_t(k)] = box(phones, arrayName("Text1", k), 24);
        phoneGrid->addWidget(Text1[std::size_t(k)], k / 2, 2 * (k % 2) + 1);
    }
    auto* rings = new QHBoxLayout;
    rings->addWidget(new QLabel(QStringLiteral("Αριθμός Χτύπων Τηλεφώνου :"), phones));
    Combo3 = list(phones, QStringLiteral("Combo3"));
    for (int n = settings::kRingsOffset; n < settings::kRingsOffset + settings::kRingPositions; ++n)
        Combo3->addItem(QString::number(n));
    Combo3->setCurrentIndex(0);
    rings->addWidget(Combo3);
    rings->addStretch(1);
    phoneGrid->addLayout(rings, 2, 0, 1, 4);
    phoneGrid->setColumnStretch(4, 1);
    layout->addWidget(phones);

    auto* schedule =
        new QGroupBox(QStringLiteral("Ωράριο Αυτόματης Τηλεφωνικής Ειδοποίησης :"), tab);
    auto* grid = new QGridLayout(schedule);
    const QStringList heads = {QStringLiteral("Ώρες"), QStringLiteral("Λεπτά"),
                               QStringLiteral("Ώρες"), QStringLiteral("Λεπτά")};
    for (int c = 0; c < heads.size(); ++c)
        grid->addWidget(caption(heads[c], schedule), 0, 2 + c + (c >= 2 ? 1 : 0));
    for (int r = 0; r < settings::kScheduleRows; ++r) {
        const auto k = std::size_t(r);
        const int row = r + 1;
        if (r % 2 == 0)
            grid->addWidget(new QLabel(kDays[r / 2], schedule), row, 0);
        grid->addWidget(
            new QLabel(r % 2 == 0 ? QStringLiteral("1η Περίοδος:") : QStringLiteral("2η Περίοδος:"),
                       schedule),
            row, 1);
        Combo6[k] = list(schedule, arrayName("Combo6", r));
        Combo7[k] = list(schedule, arrayName("Combo7", r));
        Combo8[k] = list(schedule, arrayName("Combo8", r));
        Combo9[k] = list(schedule, arrayName("Combo9", r));
        fillTimes(Combo6[k], 24, true);
        fillTimes(Combo7[k], 60, true);
        fillTimes(Combo8[k], 24, true);
        fillTimes(Combo9[k], 60, true);
        grid->addWidget(Combo6[k], row, 2);
        grid->addWidget(Combo7[k], row, 3);
        grid->addWidget(new QLabel(QStringLiteral("-"), schedule), row, 4);
        grid->addWidget(Combo8[k], row, 5);
        grid->addWidget(Combo9[k], row, 6);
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
    grid->addWidget(new QLabel(QStringLiteral("Αριθμός Συστήματος :"), tab), 0, 0);
    Text14 = box(tab, QStringLiteral("Text14"), kNumberBoxChars);
    grid->addWidget(Text14, 0, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Όνομα Συστήματος :"), tab), 1, 0);
    Label66 = makeNameLabel(QStringLiteral("Label66"), tab);
    Label66->setMinimumWidth(Label66->fontMetrics().averageCharWidth() * 44);
    grid->addWidget(Label66, 1, 1);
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
        (n < 2 ? Text15 : Text16)[std::size_t(n % 2)] = edit;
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
    grid->addWidget(caption(QStringLiteral("Όνομα Σημείου"), table), 0, 1, 2, 1);
    grid->addWidget(caption(QStringLiteral("Τύπος"), table), 0, 2, 2, 1);
    head(QStringLiteral("Μέγιστο Όριο"), 3);
    head(QStringLiteral("Ελάχιστο Όριο"), 4);
    head(QStringLiteral("Ρυθμός Καταγραφής"), 5);
    head(QStringLiteral("Απόκλιση"), 6);
    head(QStringLiteral("Υστέριση Ορίων"), 7);
    head(QStringLiteral("Καθυστέρηση Εκτός Ορίων"), 8);
    grid->addWidget(caption(QStringLiteral("Καταγραφή Συμβάντων"), table), 0, 9, 1, 2);
    grid->addWidget(caption(QStringLiteral("Εντός"), table), 1, 9);
    grid->addWidget(caption(QStringLiteral("Εκτός"), table), 1, 10);
    head(QStringLiteral("Δημιουργία Μηνυμάτων"), 11);
    head(QStringLiteral("Ένδειξη 4mA"), 12);
    head(QStringLiteral("Ένδειξη 20mA"), 13);
    head(QStringLiteral("Ενεργό"), 14);

    for (int i = 0; i < settings::kMaxInputs; ++i) {
        const auto k = std::size_t(i);
        const int row = i + 2;
        Label8[k] = named(new QLabel(QStringLiteral("Αισθητήριο ") + QString::number(i + 1), table),
                          arrayName("Label8", i));
        Label44[k] = makeNameLabel(arrayName("Label44", i), table);
        Combo1[k] = list(table, arrayName("Combo1", i));
        Combo1[k]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        Text2[k] = box(table, arrayName("Text2", i), kNumberBoxChars);
        Text3[k] = box(table, arrayName("Text3", i), kNumberBoxChars);
        Combo2[k] = list(table, arrayName("Combo2", i));
        Combo2[k]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        Text4[k] = box(table, arrayName("Text4", i), kNumberBoxChars);
        Text5[k] = box(table, arrayName("Text5", i), kNumberBoxChars);
        Text6[k] = box(table, arrayName("Text6", i), kNumberBoxChars);
        Text7[k] = box(table, arrayName("Text7", i), kNumberBoxChars);
        Check3[k] = makeToggle(yesNoLook(), arrayName("Check3", i), table);
        Check4[k] = makeToggle(yesNoLook(), arrayName("Check4", i), table);
        Check1[k] = makeToggle(yesNoLook(), arrayName("Check1", i), table);
        Text8[k] = box(table, arrayName("Text8", i), kNumberBoxChars);
        Text9[k] = box(table, arrayName("Text9", i), kNumberBoxChars);
        Check2[k] = makeToggle(activeLook(), arrayName("Check2", i), table);
        // The contact state list takes the place of the two limits.
        Combo2[k]->hide();
        const std::array<QWidget*, 15> cells = {
            Label8[k], Label44[k], Combo1[k], Text2[k],  Text3[k], Text4[k], Text5[k], Text6[k],
            Text7[k],  Check3[k],  Check4[k], Check1[k], Text8[k], Text9[k], Check2[k]};
        for (int c = 0; c < int(cells.size()); ++c)
            grid->addWidget(cells[std::size_t(c)], row, c);
        grid->addWidget(Combo2[k], row, 3, 1, 2);
        connect(Combo1[k], &QComboBox::currentIndexChanged, this, [this, i] { Combo1_Click(i); });
    }
    grid->setRowStretch(settings::kMaxInputs + 2, 1);
    scroll->setWidget(table);
    layout->addWidget(scroll, 1);
    sensorTable_ = scroll;

    auto* selector = new QHBoxLayout;
    Label43 = named(new QLabel(QStringLiteral("Επιλογέας KX-4"), tab), QStringLiteral("Label43"));
    Option1 = named(new QRadioButton(QStringLiteral("  5 V"), tab), QStringLiteral("Option1"));
    Option2 = named(new QRadioButton(QStringLiteral("12 V"), tab), QStringLiteral("Option2"));
    selector_ = new QButtonGroup(tab);
    selector_->addButton(Option1);
    selector_->addButton(Option2);
    selector->addWidget(Label43);
    selector->addWidget(Option1);
    selector->addWidget(Option2);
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
        Combo4[std::size_t(n)] = list(tab, arrayName("Combo4", n));
        grid->addWidget(Combo4[std::size_t(n)], 1, 1 + n);
    }
    for (int n = 1; n <= kLastYear; ++n) {
        if (n <= 12)
            Combo4[1]->addItem(QString::number(n));
        if (n <= 31)
            Combo4[0]->addItem(QString::number(n));
        else if (n >= kYearBase)
            Combo4[2]->addItem(QString::number(n));
    }
    grid->addWidget(new QLabel(QStringLiteral("Ώρα:"), tab), 3, 0);
    grid->addWidget(caption(QStringLiteral("Ώρες"), tab), 2, 1);
    grid->addWidget(caption(QStringLiteral("Λεπτά"), tab), 2, 2);
    for (int n = 0; n < 2; ++n) {
        Combo5[std::size_t(n)] = list(tab, arrayName("Combo5", n));
        fillTimes(Combo5[std::size_t(n)], n == 0 ? 24 : 60, false);
        grid->addWidget(Combo5[std::size_t(n)], 3, 1 + n);
    }
    Check6 =
        named(new QCheckBox(QStringLiteral("Αυτόματη ρύθμιση απο το ρολόι του υπολογιστή"), tab),
              QStringLiteral("Check6"));
    grid->addWidget(Check6, 4, 0, 1, 5);
    grid->setColumnStretch(4, 1);
    grid->setRowStretch(5, 1);
    connect(Check6, &QCheckBox::clicked, this, &SystemSettingsFrm::Check6_Click);
    return tab;
}

QWidget* SystemSettingsFrm::makeMainsTab()
{
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);
    grid->addWidget(caption(QStringLiteral("Όνομα Τάσης"), tab), 0, 1);
    for (int j = 0; j < settings::kMaxVoltages; ++j) {
        auto* row = new QLabel(QStringLiteral("Τάση ") + QString::number(j + 1), tab);
        if (j == 1)
            Label80 = named(row, QStringLiteral("Label80"));
        else if (j == 2)
            Label81 = named(row, QStringLiteral("Label81"));
        QLabel* name = makeNameLabel(arrayName("Label83", j), tab);
        name->setMinimumWidth(name->fontMetrics().averageCharWidth() * 44);
        Label83[std::size_t(j)] = name;
        grid->addWidget(row, 1 + j, 0);
        grid->addWidget(name, 1 + j, 1, 1, 2);
    }
    grid->addWidget(new QLabel(QStringLiteral("Παρακολούθηση Δικτύου Ρεύματος"), tab), 4, 0);
    Combo10 = list(tab, QStringLiteral("Combo10"));
    grid->addWidget(Combo10, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Καθυστέρηση Διακοπής"), tab), 5, 0);
    Text13 = box(tab, QStringLiteral("Text13"), kNumberBoxChars);
    grid->addWidget(Text13, 5, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Καταγραφή Συμβάντων"), tab), 6, 0);
    Check5[0] = makeToggle(yesNoLook(), arrayName("Check5", 0), tab);
    grid->addWidget(Check5[0], 6, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Δημιουργία Μηνυμάτων"), tab), 7, 0);
    Check5[1] = makeToggle(yesNoLook(), arrayName("Check5", 1), tab);
    grid->addWidget(Check5[1], 7, 1, Qt::AlignLeft);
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
        Combo1[k]->clear();
        Combo2[k]->clear();
        if (present) {
            for (const settings::TypeEntry& entry : settings::typeEntries(c.layout, i))
                Combo1[k]->addItem(entry.text, entry.code);
            Combo2[k]->addItems(settings::contactStates());
        }
        Combo1[k]->setCurrentIndex(in.type);
        Combo2[k]->setCurrentIndex(in.contactState);
        setName(Label44[k], in.name);
        Text2[k]->setText(in.upper);
        Text3[k]->setText(in.lower);
        Text4[k]->setText(in.loggingRate);
        Text5[k]->setText(in.deviation);
        Text6[k]->setText(in.hysteresis);
        Text7[k]->setText(in.delay);
        Check3[k]->setChecked(in.logInside);
        Check4[k]->setChecked(in.logOutside);
        Check1[k]->setChecked(in.messages);
        Text8[k]->setText(in.reading4mA);
        Text9[k]->setText(in.reading20mA);
        Check2[k]->setChecked(in.active);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 Label8[k], Label44[k], Combo1[k], Text2[k], Text3[k], Combo2[k], Text4[k],
                 Text5[k], Text6[k], Text7[k], Check3[k], Check4[k], Check1[k], Text8[k], Text9[k],
                 Check2[k]})
            w->setEnabled(present);
        Combo1_Click(i);
    }

    const bool twenty = c.layout == settings::Layout::TwentyInputs;
    (c.selector12V ? Option2 : Option1)->setChecked(true);
    Option1->setEnabled(twenty && c.selectorEnabled);
    Option2->setEnabled(twenty && c.selectorEnabled);
    Label43->setEnabled(twenty);
    Label80->setEnabled(twenty);
    Label81->setEnabled(twenty);
    const int voltages = settings::voltageCount(c.layout);
    for (std::size_t j = 0; j < settings::kMaxVoltages; ++j) {
        setName(Label83[j], c.voltageNames[j]);
        Label83[j]->setEnabled(inputIndex(j) < voltages);
    }
    Combo10->clear();
    Combo10->addItems(settings::voltageEntries(c.layout));
    Combo10->setCurrentIndex(c.monitoredVoltages);
    Text13->setText(c.interruptionDelay);
    Check5[0]->setChecked(c.mainsLogging);
    Check5[1]->setChecked(c.mainsMessages);

    for (std::size_t k = 0; k < settings::kPhones; ++k)
        Text1[k]->setText(c.phones[k]);
    Combo3->setCurrentIndex(c.rings);
    for (std::size_t r = 0; r < settings::kScheduleRows; ++r) {
        Combo6[r]->setCurrentIndex(c.schedule[r].startHour);
        Combo7[r]->setCurrentIndex(c.schedule[r].startMinute);
        Combo8[r]->setCurrentIndex(c.schedule[r].endHour);
        Combo9[r]->setCurrentIndex(c.schedule[r].endMinute);
    }
    Text14->setText(c.systemNumber);
    setName(Label66, c.systemName);
    for (std::size_t n = 0; n < 2; ++n) {
        Text15[n]->setText(c.entryCode[n]);
        Text16[n]->setText(c.securityCode[n]);
    }

    Check6->setChecked(c.clockFromComputer);
    Combo4[0]->setCurrentIndex(c.day);
    Combo4[1]->setCurrentIndex(c.month);
    Combo4[2]->setCurrentIndex(c.year);
    Combo5[0]->setCurrentIndex(c.hour);
    Combo5[1]->setCurrentIndex(c.minute);
    Check6_Click();
}

settings::Contents SystemSettingsFrm::contents() const
{
    settings::Contents c = filled_;
    const int inputs = settings::inputCount(c.layout);
    for (std::size_t k = 0; k < std::size_t(inputs); ++k) {
        settings::InputContents& in = c.inputs[k];
        in.name = nameOf(Label44[k]);
        in.type = Combo1[k]->currentIndex();
        in.upper = Text2[k]->text();
        in.lower = Text3[k]->text();
        in.contactState = Combo2[k]->currentIndex();
        in.loggingRate = Text4[k]->text();
        in.deviation = Text5[k]->text();
        in.hysteresis = Text6[k]->text();
        in.delay = Text7[k]->text();
        in.logInside = Check3[k]->isChecked();
        in.logOutside = Check4[k]->isChecked();
        in.messages = Check1[k]->isChecked();
        in.reading4mA = Text8[k]->text();
        in.reading20mA = Text9[k]->text();
        in.active = Check2[k]->isChecked();
    }
    c.selector12V = Option2->isChecked();
    for (std::size_t j = 0; j < settings::kMaxVoltages; ++j)
        c.voltageNames[j] = nameOf(Label83[j]);
    c.monitoredVoltages = Combo10->currentIndex();
    c.interruptionDelay = Text13->text();
    c.mainsLogging = Check5[0]->isChecked();
    c.mainsMessages = Check5[1]->isChecked();
    for (std::size_t k = 0; k < settings::kPhones; ++k)
        c.phones[k] = Text1[k]->text();
    c.rings = Combo3->currentIndex();
    for (std::size_t r = 0; r < settings::kScheduleRows; ++r)
        c.schedule[r] = {Combo6[r]->currentIndex(), Combo7[r]->currentIndex(),
                         Combo8[r]->currentIndex(), Combo9[r]->currentIndex()};
    c.systemNumber = Text14->text();
    c.systemName = nameOf(Label66);
    for (std::size_t n = 0; n < 2; ++n) {
        c.entryCode[n] = Text15[n]->text();
        c.securityCode[n] = Text16[n]->text();
    }
    c.clockFromComputer = Check6->isChecked();
    c.day = Combo4[0]->currentIndex();
    c.month = Combo4[1]->currentIndex();
    c.year = Combo4[2]->currentIndex();
    c.hour = Combo5[0]->currentIndex();
    c.minute = Combo5[1]->currentIndex();
    return c;
}

void SystemSettingsFrm::Combo1_Click(int i)
{
    const auto k = std::size_t(i);
    // A row the layout does not have stays disabled whatever its list shows.
    const bool present = i < settings::inputCount(filled_.layout);
    const QVariant type = Combo1[k]->currentData();
    const int t = type.isValid() ? type.toInt() : -1;
    Text5[k]->setEnabled(present && settings::isMeasuringType(t));
    Text6[k]->setEnabled(present && settings::isMeasuringType(t));
    const bool contact = settings::isContactType(t);
    Text2[k]->setVisible(!contact);
    Text3[k]->setVisible(!contact);
    Combo2[k]->setVisible(contact);
    Text8[k]->setEnabled(present && settings::isTransmitterType(t));
    Text9[k]->setEnabled(present && settings::isTransmitterType(t));
}

void SystemSettingsFrm::Check6_Click()
{
    const bool fromClock = Check6->isChecked();
    for (QComboBox* combo : Combo4)
        combo->setEnabled(!fromClock);
    for (QComboBox* combo : Combo5)
        combo->setEnabled(!fromClock);
    if (fromClock)
        showClockNow();
}

void SystemSettingsFrm::SSTab1_Click(int tab)
{
    if (tab == kClockTab && Check6->isChecked())
        showClockNow();
}

void SystemSettingsFrm::showClockNow()
{
    const QDateTime now = clock_();
    Combo4[0]->setCurrentIndex(now.date().day() - 1);
    Combo4[1]->setCurrentIndex(now.date().month() - 1);
    Combo4[2]->setCurrentIndex(now.date().year() - kYearBase);
    Combo5[0]->setCurrentIndex(now.time().hour());
    Combo5[1]->setCurrentIndex(now.time().minute());
}

void SystemSettingsFrm::Command1_Click()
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
    for (std::size_t i = 0; i < Label44.size(); ++i)
        if (label == Label44[i])
            title = text::kPointNameCaption + QString::number(i + 1);
    for (std::size_t j = 0; j < Label83.size(); ++j)
        if (label == Label83[j])
            title = text::kVoltageNameCaption + QString::number(j + 1);
    if (label == Label66)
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
