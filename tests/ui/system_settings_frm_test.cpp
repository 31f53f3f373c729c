#include "ui/system_settings_frm.h"

#include "settings/population.h"
#include "settings/validation.h"
#include "support/settings_images.h"
#include "ui/editor_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

using settings::Contents;
using settings::Layout;
using uitest::child;

QString indexed(const char* control, int index)
{
    return QString::fromLatin1(control) + u'_' + QString::number(index);
}

// The clock the form reads: 29 February 2024, 14:37, until a test moves it.
struct FakeClock {
    QDateTime now{QDate(2024, 2, 29), QTime(14, 37)};
};

// The contents as the form shows them with the clock option ticked: the clock's date
// and time in the five lists.
Contents withClock(Contents c, const QDateTime& now)
{
    c.day = now.date().day() - 1;
    c.month = now.date().month() - 1;
    c.year = now.date().year() - 2000;
    c.hour = now.time().hour();
    c.minute = now.time().minute();
    return c;
}

Contents filledFromUnit(Layout layout)
{
    return settings::populate(testsupport::realLookingImage(layout), testsupport::modelOf(layout));
}

class Editor : public uitest::WithApplication, public ::testing::Test {
  protected:
    FakeClock clock;
    ui::SystemSettingsFrm form{nullptr, [this] { return clock.now; }};

    template <typename T> T* at(const char* control, int index) const
    {
        return child<T>(form, indexed(control, index));
    }
    template <typename T> T* named(const char* control) const
    {
        return child<T>(form, QString::fromLatin1(control));
    }
    // Chooses the entry of Combo1(i) whose type code is `code`.
    void chooseType(int i, int code) const
    {
        QComboBox* types = at<QComboBox>("Combo1", i);
        const int position = types->findData(code);
        ASSERT_GE(position, 0) << code;
        types->setCurrentIndex(position);
    }
};

TEST_F(Editor, TabsInOrderWithTheSensorsTabChosen)
{
    auto* tabs = named<QTabWidget>("SSTab1");
    const QStringList captions = {
        QStringLiteral("Τηλεφωνική Ειδοποίηση"), QStringLiteral("Αναγνωριστικά Συστήματος"),
        QStringLiteral("Κωδικοί Συστήματος"),    QStringLiteral("Ρυθμίσεις Αισθητηρίων"),
        QStringLiteral("Ημερομηνία και Ώρα"),    QStringLiteral("Ρυθμίσεις Δικτύου Ρεύματος")};
    ASSERT_EQ(tabs->count(), captions.size());
    for (int t = 0; t < captions.size(); ++t)
        EXPECT_EQ(tabs->tabText(t), captions[t]);
    EXPECT_EQ(tabs->currentIndex(), ui::kSensorsTab);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Προγραμματισμός VELTRANO"));
    EXPECT_EQ(named<QPushButton>("Command1")->text(), QStringLiteral("ΟΚ"));
    EXPECT_EQ(named<QPushButton>("Command2")->text(), QStringLiteral("Άκυρο"));
    for (int i = 0; i < settings::kMaxInputs; ++i)
        EXPECT_EQ(at<QLabel>("Label8", i)->text(), QStringLiteral("Αισθητήριο %1").arg(i + 1));
    EXPECT_EQ(named<QRadioButton>("Option1")->text(), QStringLiteral("  5 V"));
    EXPECT_EQ(named<QRadioButton>("Option2")->text(), QStringLiteral("12 V"));
}

struct ListShape {
    QString name;
    int count;
    QString first;
    QString second;
    QString last;
};

TEST_F(Editor, ListsHoldTheirEntries)
{
    std::vector<ListShape> lists = {
        {QStringLiteral("Combo3"), 14, QStringLiteral("2"), QStringLiteral("3"),
         QStringLiteral("15")},
        {QStringLiteral("Combo4_0"), 31, QStringLiteral("1"), QStringLiteral("2"),
         QStringLiteral("31")},
        {QStringLiteral("Combo4_1"), 12, QStringLiteral("1"), QStringLiteral("2"),
         QStringLiteral("12")},
        {QStringLiteral("Combo4_2"), 256, QStringLiteral("2000"), QStringLiteral("2001"),
         QStringLiteral("2255")},
        {QStringLiteral("Combo5_0"), 24, QStringLiteral("00"), QStringLiteral("01"),
         QStringLiteral("23")},
        {QStringLiteral("Combo5_1"), 60, QStringLiteral("00"), QStringLiteral("01"),
         QStringLiteral("59")},
        {QStringLiteral("Combo10"), 4, QStringLiteral("Μόνο Τάση Τροφοδοσίας"),
         QStringLiteral("1 Τάσης"), QStringLiteral("3 Τάσεων")},
        {QStringLiteral("Combo2_0"), 3, QStringLiteral("Καμία"), QStringLiteral("Ανοιχτή"),
         QStringLiteral("Κλειστή")},
        {QStringLiteral("Combo1_0"), 3, QStringLiteral("VT1-TSx"), QStringLiteral("Επαφή πόρτας"),
         QStringLiteral("Επαφή πόρτας (ΑΝ)")},
        {QStringLiteral("Combo1_19"), 6, QStringLiteral("Θερμοκρασίας 4-20mA"),
         QStringLiteral("Υγρασίας 4-20mA"), QStringLiteral("Πίεσης 4-20mA")},
    };
    for (int r = 0; r < settings::kScheduleRows; ++r) {
        for (const char* hours : {"Combo6", "Combo8"})
            lists.push_back(
                {indexed(hours, r), 25, QString(), QStringLiteral("00"), QStringLiteral("23")});
        for (const char* minutes : {"Combo7", "Combo9"})
            lists.push_back(
                {indexed(minutes, r), 61, QString(), QStringLiteral("00"), QStringLiteral("59")});
    }
    for (const ListShape& l : lists) {
        SCOPED_TRACE(l.name.toStdString());
        auto* combo = child<QComboBox>(form, l.name);
        ASSERT_NE(combo, nullptr);
        EXPECT_FALSE(combo->isEditable());
        ASSERT_EQ(combo->count(), l.count);
        EXPECT_EQ(combo->itemText(0), l.first);
        EXPECT_EQ(combo->itemText(1), l.second);
        EXPECT_EQ(combo->itemText(l.count - 1), l.last);
    }
}

// The toggle's colour inside its border, above the caption.
QColor toggleColour(QPushButton* toggle)
{
    return toggle->grab().toImage().pixelColor(2, 2);
}

struct ToggleCase {
    const char* control;
    int index;
    QString ticked;
    QString unticked;
    bool designTicked;
};

TEST_F(Editor, TogglesShowTheirStateByCaptionColourAndInvertedTag)
{
    const QColor green(128, 255, 128);
    const QColor red(255, 0, 0);
    const QString yes = QStringLiteral("Ναι");
    const QString no = QStringLiteral("Όχι");
    const std::vector<ToggleCase> cases = {
        {"Check1", 0, yes, no, true},
        {"Check3", 5, yes, no, true},
        {"Check4", 19, yes, no, true},
        {"Check5", 0, yes, no, true},
        {"Check5", 1, yes, no, true},
        {"Check2", 7, QStringLiteral("Ενεργό"), QStringLiteral("Ανενεργό"), false},
    };
    form.fill(Contents{});
    for (const ToggleCase& c : cases) {
        SCOPED_TRACE(indexed(c.control, c.index).toStdString());
        auto* toggle = at<QPushButton>(c.control, c.index);
        ASSERT_NE(toggle, nullptr);
        const auto expectLook = [&](bool ticked) {
            EXPECT_EQ(toggle->isChecked(), ticked);
            EXPECT_EQ(toggle->text(), ticked ? c.ticked : c.unticked);
            EXPECT_EQ(toggle->property("tag").toString(),
                      ticked ? QStringLiteral("0") : QStringLiteral("1"));
            EXPECT_EQ(toggleColour(toggle), ticked ? green : red);
        };
        expectLook(c.designTicked);
        toggle->click();
        expectLook(!c.designTicked);
        toggle->click();
        expectLook(c.designTicked);
        // From code, as the filling does.
        toggle->setChecked(false);
        expectLook(false);
        toggle->setChecked(true);
        expectLook(true);
    }
}

struct TypeCase {
    int code;
    bool limitsShown;      // Text2 and Text3, else Combo2
    bool deviationEnabled; // Text5 and Text6
    bool readingsEnabled;  // Text8 and Text9
};

TEST_F(Editor, FieldsFollowTheChosenType)
{
    // Row 7 is an analog input on an 8-input unit, a digital one on a 20-input unit.
    const std::vector<TypeCase> analog = {
        {3, false, false, false}, {4, false, false, false}, {5, true, true, true},
        {2, true, true, false},   {0, true, true, true},    {1, true, true, true},
        {4, false, false, false},
    };
    const std::vector<TypeCase> digital = {
        {3, false, false, false},
        {2, true, true, false},
        {4, false, false, false},
        {2, true, true, false},
    };
    for (const Layout layout : {Layout::EightInputs, Layout::TwentyInputs}) {
        Contents c;
        c.layout = layout;
        form.fill(c);
        for (const TypeCase& t : layout == Layout::EightInputs ? analog : digital) {
            SCOPED_TRACE(t.code);
            chooseType(7, t.code);
            EXPECT_EQ(!at<QLineEdit>("Text2", 7)->isHidden(), t.limitsShown);
            EXPECT_EQ(!at<QLineEdit>("Text3", 7)->isHidden(), t.limitsShown);
            EXPECT_EQ(!at<QComboBox>("Combo2", 7)->isHidden(), !t.limitsShown);
            EXPECT_EQ(at<QLineEdit>("Text5", 7)->isEnabled(), t.deviationEnabled);
            EXPECT_EQ(at<QLineEdit>("Text6", 7)->isEnabled(), t.deviationEnabled);
            EXPECT_EQ(at<QLineEdit>("Text8", 7)->isEnabled(), t.readingsEnabled);
            EXPECT_EQ(at<QLineEdit>("Text9", 7)->isEnabled(), t.readingsEnabled);
            // The other boxes of the row stay as they were.
            EXPECT_TRUE(at<QLineEdit>("Text4", 7)->isEnabled());
            EXPECT_TRUE(at<QLineEdit>("Text7", 7)->isEnabled());
        }
    }
}

TEST_F(Editor, OpensFilledFromEachLayoutAndHandsBackWhatItShows)
{
    for (const Layout layout : {Layout::TwentyInputs, Layout::EightInputs}) {
        SCOPED_TRACE(testsupport::modelOf(layout));
        const Contents filled = filledFromUnit(layout);
        form.fill(filled);
        EXPECT_EQ(form.contents(), withClock(filled, clock.now));

        // What the operator sees of a few fields.
        const settings::InputContents& first = filled.inputs[0];
        EXPECT_EQ(at<QLabel>("Label44", 0)->text(), first.name.text);
        EXPECT_EQ(at<QLabel>("Label44", 0)->property("tag").toString(), first.name.code);
        EXPECT_EQ(at<QLabel>("Label44", 0)->toolTip(), first.name.text);
        EXPECT_FALSE(first.name.text.isEmpty());
        EXPECT_EQ(at<QComboBox>("Combo1", 0)->currentText(), QStringLiteral("VT1-TSx"));
        // Input 2 is a door contact that alarms when closed.
        EXPECT_EQ(at<QComboBox>("Combo1", 2)->currentText(), QStringLiteral("Επαφή πόρτας (ΑΝ)"));
        EXPECT_FALSE(at<QComboBox>("Combo2", 2)->isHidden());
        EXPECT_TRUE(at<QLineEdit>("Text2", 2)->isHidden());
        EXPECT_EQ(at<QComboBox>("Combo2", 2)->currentText(), QStringLiteral("Κλειστή"));
        EXPECT_EQ(at<QLineEdit>("Text2", 0)->text(), QStringLiteral("8.0"));
        EXPECT_EQ(at<QLineEdit>("Text5", 1)->text(), QStringLiteral("-1.5"));
        EXPECT_EQ(at<QLineEdit>("Text1", 1)->text(), QStringLiteral("*31#6971234567"));
        EXPECT_EQ(named<QComboBox>("Combo3")->currentText(), QStringLiteral("5"));
        EXPECT_EQ(at<QComboBox>("Combo6", 13)->currentText(), QStringLiteral("09"));
        EXPECT_EQ(at<QComboBox>("Combo9", 13)->currentText(), QStringLiteral("45"));
        EXPECT_EQ(at<QComboBox>("Combo6", 0)->currentText(),
                  filled.schedule[0].startHour == 0
                      ? QString()
                      : at<QComboBox>("Combo6", 0)->itemText(filled.schedule[0].startHour));
        EXPECT_EQ(named<QLineEdit>("Text14")->text(), QStringLiteral("17"));
        EXPECT_EQ(named<QLabel>("Label66")->text(), filled.systemName.text);
        EXPECT_EQ(at<QLineEdit>("Text16", 1)->text(), QStringLiteral("20061975"));
        EXPECT_EQ(at<QLineEdit>("Text15", 0)->text(), QStringLiteral("4321"));
        EXPECT_EQ(at<QPushButton>("Check2", 3)->text(), QStringLiteral("Ανενεργό"));
        EXPECT_EQ(at<QPushButton>("Check2", 0)->text(), QStringLiteral("Ενεργό"));
        EXPECT_EQ(at<QPushButton>("Check1", 1)->text(), QStringLiteral("Όχι"));
        EXPECT_EQ(at<QPushButton>("Check5", 1)->text(), QStringLiteral("Όχι"));
        EXPECT_TRUE(named<QCheckBox>("Check6")->isChecked());

        // The block it gives is the block as read.
        const settings::Image read = testsupport::realLookingImage(layout);
        EXPECT_EQ(settings::readBack(form.contents(), read), settings::readBack(filled, read));
    }
}

TEST_F(Editor, AnEightInputUnitShowsWhatItLacksDisabled)
{
    form.fill(filledFromUnit(Layout::EightInputs));
    const std::vector<const char*> rowControls = {
        "Label8", "Label44", "Combo1", "Text2",  "Text3",  "Combo2", "Text4", "Text5",
        "Text6",  "Text7",   "Check3", "Check4", "Check1", "Text8",  "Text9", "Check2"};
    for (int i = 0; i < settings::kMaxInputs; ++i) {
        for (const char* control : rowControls) {
            // Inputs 1 to 8 keep their rows; inputs 9 to 20 are shown disabled.
            const QString name = QString::fromLatin1(control);
            const bool alwaysEnabled =
                name.startsWith(QLatin1String("Label")) || name.startsWith(QLatin1String("Check"));
            if (i >= 8 || alwaysEnabled) {
                EXPECT_EQ(at<QWidget>(control, i)->isEnabled(), i < 8) << control << i;
            }
        }
    }
    for (const char* control : {"Option1", "Option2", "Label43", "Label80", "Label81"})
        EXPECT_FALSE(named<QWidget>(control)->isEnabled()) << control;
    EXPECT_TRUE(at<QLabel>("Label83", 0)->isEnabled());
    EXPECT_FALSE(at<QLabel>("Label83", 1)->isEnabled());
    EXPECT_FALSE(at<QLabel>("Label83", 2)->isEnabled());
    EXPECT_EQ(named<QComboBox>("Combo10")->count(), 2);
    EXPECT_EQ(at<QComboBox>("Combo1", 8)->count(), 0);

    // A disabled name cannot be composed.
    uitest::ModalScript script;
    script.on(QStringLiteral("NameInputFrm"),
              [](QWidget& w) { static_cast<QDialog&>(w).reject(); });
    uitest::doubleClick(at<QLabel>("Label44", 10));
    QApplication::processEvents();
    EXPECT_FALSE(script.done());
}

TEST_F(Editor, TheSelectorFollowsTheModel)
{
    const settings::Image image = testsupport::realLookingImage(Layout::TwentyInputs);
    for (const char* model : {"VELTRANO-1E", "VELTRANO-1F", "VELTRANO-1C"}) {
        SCOPED_TRACE(model);
        const Contents filled = settings::populate(image, QString::fromLatin1(model));
        form.fill(filled);
        const bool fixed = !filled.selectorEnabled;
        EXPECT_EQ(named<QRadioButton>("Option1")->isEnabled(), !fixed);
        EXPECT_EQ(named<QRadioButton>("Option2")->isEnabled(), !fixed);
        EXPECT_TRUE(named<QLabel>("Label43")->isEnabled());
        EXPECT_TRUE(named<QRadioButton>("Option2")->isChecked());
    }
    named<QRadioButton>("Option1")->click();
    EXPECT_FALSE(form.contents().selector12V);
}

TEST_F(Editor, TheClockOptionShowsTheComputersDateAndTime)
{
    Contents c = filledFromUnit(Layout::TwentyInputs);
    c.clockFromComputer = false;
    c.day = 4; // 5 March 2031, 08:09
    c.month = 2;
    c.year = 31;
    c.hour = 8;
    c.minute = 9;
    form.fill(c);
    auto* check = named<QCheckBox>("Check6");
    EXPECT_EQ(check->text(), QStringLiteral("Αυτόματη ρύθμιση απο το ρολόι του υπολογιστή"));
    const std::vector<QComboBox*> lists = {at<QComboBox>("Combo4", 0), at<QComboBox>("Combo4", 1),
                                           at<QComboBox>("Combo4", 2), at<QComboBox>("Combo5", 0),
                                           at<QComboBox>("Combo5", 1)};
    const auto shown = [&] {
        QStringList texts;
        for (QComboBox* l : lists)
            texts << l->currentText();
        return texts.join(u' ');
    };
    const auto enabled = [&] {
        return std::all_of(lists.begin(), lists.end(), [](QComboBox* l) { return l->isEnabled(); });
    };
    EXPECT_EQ(shown(), QStringLiteral("5 3 2031 08 09"));
    EXPECT_TRUE(enabled());
    EXPECT_EQ(form.contents(), c);

    check->click();
    EXPECT_EQ(shown(), QStringLiteral("29 2 2024 14 37"));
    EXPECT_TRUE(
        std::none_of(lists.begin(), lists.end(), [](QComboBox* l) { return l->isEnabled(); }));

    // A minute later the date tab shows the new minute.
    clock.now = clock.now.addSecs(60);
    named<QTabWidget>("SSTab1")->setCurrentIndex(ui::kClockTab);
    EXPECT_EQ(shown(), QStringLiteral("29 2 2024 14 38"));

    check->click();
    EXPECT_TRUE(enabled());
    clock.now = clock.now.addSecs(3600);
    named<QTabWidget>("SSTab1")->setCurrentIndex(ui::kPhoneTab);
    named<QTabWidget>("SSTab1")->setCurrentIndex(ui::kClockTab);
    EXPECT_EQ(shown(), QStringLiteral("29 2 2024 14 38"));
    at<QComboBox>("Combo4", 0)->setCurrentIndex(0);
    const Contents edited = form.contents();
    EXPECT_FALSE(edited.clockFromComputer);
    EXPECT_EQ(edited.day, 0);
    EXPECT_EQ(edited.minute, 38);
}

struct NameCase {
    QString label;
    QString caption;
};

TEST_F(Editor, ADoubleClickComposesTheNameAndCancelKeepsTheOldOne)
{
    const Contents filled = filledFromUnit(Layout::TwentyInputs);
    form.fill(filled);
    const std::vector<NameCase> cases = {
        {QStringLiteral("Label44_2"), QStringLiteral("Εισαγωγή ονόματος σημείου 3")},
        {QStringLiteral("Label44_19"), QStringLiteral("Εισαγωγή ονόματος σημείου 20")},
        {QStringLiteral("Label66"), QStringLiteral("Εισαγωγή ονόματος συστήματος")},
        {QStringLiteral("Label83_1"), QStringLiteral("Εισαγωγή ονόματος τάσης 2")},
    };
    for (const NameCase& n : cases) {
        SCOPED_TRACE(n.label.toStdString());
        auto* label = child<QLabel>(form, n.label);
        const QString text = label->text();
        const QString code = label->property("tag").toString();
        for (const bool ok : {false, true}) {
            uitest::ModalScript script;
            script.on(QStringLiteral("NameInputFrm"), [ok](QWidget& w) {
                auto* list = child<QComboBox>(w, QStringLiteral("Combo1"));
                auto* add = child<QPushButton>(w, QStringLiteral("Command1"));
                for (const char* entry : {"ΘΑΛΑΜΟΣ", "Α", "1"}) {
                    uitest::choose(list, QString::fromUtf8(entry));
                    add->click();
                }
                uitest::clickLater(child<QPushButton>(w, ok ? QStringLiteral("Command2")
                                                            : QStringLiteral("Command3")));
            });
            uitest::doubleClick(label);
            EXPECT_TRUE(script.done());
            ASSERT_EQ(script.titles.size(), 1U);
            EXPECT_EQ(script.titles[0], n.caption);
            EXPECT_EQ(label->text(), ok ? QStringLiteral("ΘΑΛΑΜΟΣ Α1") : text);
            EXPECT_EQ(label->property("tag").toString(), ok ? QStringLiteral("FF01803100") : code);
            EXPECT_EQ(label->toolTip(), label->text());
        }
    }
    const Contents edited = form.contents();
    EXPECT_EQ(edited.inputs[2].name,
              (settings::Name{QStringLiteral("ΘΑΛΑΜΟΣ Α1"), QStringLiteral("FF01803100")}));
    EXPECT_EQ(edited.systemName, edited.inputs[2].name);
    EXPECT_EQ(edited.voltageNames[1], edited.inputs[2].name);
    EXPECT_EQ(edited.inputs[1].name, filled.inputs[1].name);
}

// Edits a few fields as the operator would.
void editSome(QWidget& form)
{
    child<QLineEdit>(form, QStringLiteral("Text4_0"))->setText(QStringLiteral("12"));
    child<QLineEdit>(form, QStringLiteral("Text1_2"))->setText(QStringLiteral("2101234567"));
    child<QPushButton>(form, QStringLiteral("Check1_4"))->click();
    child<QComboBox>(form, QStringLiteral("Combo7_6"))->setCurrentIndex(31);
}

TEST(EditSettings, NoToTheConfirmationKeepsEveryValueAndYesHandsThemBack)
{
    uitest::ensureApplication();
    const Contents filled = filledFromUnit(Layout::TwentyInputs);
    std::optional<Contents> beforeNo;
    int validated = 0;
    uitest::ModalScript script;
    script.on(QStringLiteral("SystemSettingsFrm"), [&](QWidget& w) {
        editSome(w);
        beforeNo = static_cast<ui::SystemSettingsFrm&>(w).contents();
        uitest::clickLater(child<QPushButton>(w, QStringLiteral("Command1")));
    });
    script.answer(QMessageBox::No);
    script.on(QStringLiteral("SystemSettingsFrm"), [&](QWidget& w) {
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(static_cast<ui::SystemSettingsFrm&>(w).contents(), beforeNo);
        uitest::clickLater(child<QPushButton>(w, QStringLiteral("Command1")));
    });
    script.answer(QMessageBox::Yes);
    const std::optional<Contents> result = ui::editSettings(
        nullptr, QStringLiteral("Ρυθμίσεις / ΑΠΟΘΗΚΗ"), filled, [&](const Contents&) {
            ++validated;
            return std::optional<settings::Failure>();
        });
    EXPECT_TRUE(script.done());
    ASSERT_EQ(script.boxes.size(), 2U);
    for (const uitest::Box& box : script.boxes) {
        EXPECT_EQ(box.title, QStringLiteral("Αλλαγή ρυθμίσεων συστήματος"));
        EXPECT_EQ(box.text, QStringLiteral("Προσοχή! Πρόκειται να αλλάξετε τις ρυθμίσεις του "
                                           "συστήματος.\nΘέλετε να συνεχίσετε ?"));
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    }
    EXPECT_EQ(script.titles[0], QStringLiteral("Ρυθμίσεις / ΑΠΟΘΗΚΗ"));
    EXPECT_EQ(validated, 1);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result, beforeNo);
    EXPECT_EQ(result->inputs[0].loggingRate, QStringLiteral("12"));
    EXPECT_EQ(result->phones[2], QStringLiteral("2101234567"));
    EXPECT_NE(result->inputs[4].messages, filled.inputs[4].messages);
    EXPECT_EQ(result->schedule[6].startMinute, 31);
}

TEST(EditSettings, CancelHandsBackNothing)
{
    uitest::ensureApplication();
    uitest::ModalScript script;
    script.on(QStringLiteral("SystemSettingsFrm"), [](QWidget& w) {
        editSome(w);
        uitest::clickLater(child<QPushButton>(w, QStringLiteral("Command2")));
    });
    int validated = 0;
    const std::optional<Contents> result =
        ui::editSettings(nullptr, QStringLiteral("Ρυθμίσεις"), filledFromUnit(Layout::EightInputs),
                         [&](const Contents& c) {
                             ++validated;
                             return settings::validate(c);
                         });
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(validated, 0);
}

TEST(EditSettings, AFailedRuleShowsItsMessageAndReturnsToTheEnteredValues)
{
    uitest::ensureApplication();
    const Contents filled = filledFromUnit(Layout::EightInputs);
    uitest::ModalScript script;
    script.on(QStringLiteral("SystemSettingsFrm"), [](QWidget& w) {
        child<QLineEdit>(w, QStringLiteral("Text4_3"))->setText(QStringLiteral("abc"));
        uitest::clickLater(child<QPushButton>(w, QStringLiteral("Command1")));
    });
    script.answer(QMessageBox::Yes);
    script.answer(QMessageBox::Ok);
    script.on(QStringLiteral("SystemSettingsFrm"), [](QWidget& w) {
        auto* rate = child<QLineEdit>(w, QStringLiteral("Text4_3"));
        EXPECT_EQ(rate->text(), QStringLiteral("abc"));
        rate->setText(QStringLiteral("20"));
        uitest::clickLater(child<QPushButton>(w, QStringLiteral("Command1")));
    });
    script.answer(QMessageBox::Yes);
    const std::optional<Contents> result =
        ui::editSettings(nullptr, QStringLiteral("Ρυθμίσεις"), filled, &settings::validate);
    EXPECT_TRUE(script.done());
    ASSERT_EQ(script.boxes.size(), 3U);
    EXPECT_EQ(script.boxes[1].title, QStringLiteral("Λάθος επιλογή"));
    EXPECT_EQ(script.boxes[1].text, settings::kLoggingRateMessage + QStringLiteral("4 !"));
    EXPECT_EQ(script.boxes[1].icon, QMessageBox::Warning);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->inputs[3].loggingRate, QStringLiteral("20"));
    EXPECT_EQ(settings::validate(*result), std::nullopt);
}

} // namespace
