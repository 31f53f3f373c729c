// What the history of changes keeps of a write, decoded from real blocks: the fields
// an operator's edit changes, named and shown as the editor shows them, telephone
// numbers masked and codes never; each input's limits and logging rate; and the
// blocks with their codes emptied.

#include "settings/block_changes.h"

#include "link/fields.h"
#include "settings/editor_texts.h"
#include "settings/population.h"
#include "support/qstring_print.h"
#include "support/settings_images.h"

#include <gtest/gtest.h>

#include <QHash>
#include <algorithm>
#include <functional>
#include <ostream>

namespace {
namespace link = veltrano::link;
}

namespace store {
// Google Test finds this printer by argument-dependent lookup, so it has to sit in `store` beside
// `ChangedField`; it prints the key and both texts, leaving out the label.
inline void PrintTo(const ChangedField& f, std::ostream* os)
{
    *os << '{' << f.key.toStdString() << " \"" << f.before.toStdString() << "\" -> \""
        << f.after.toStdString() << "\"}";
}
} // namespace store

namespace {

using settings::Contents;
using settings::Image;
using settings::Layout;
using testsupport::modelOf;
using testsupport::realLookingImage;

// The block the editor builds when the operator makes `change` to what the unit
// delivered.
Image edited(Layout layout, const std::function<void(Contents&)>& change)
{
    // The block the unit delivered is decoded into editable contents for its model, changed, then
    // written back over that same block by `readBack`.
    const Image before = realLookingImage(layout);
    Contents c = settings::populate(before, modelOf(layout));
    change(c);
    // `readBack` gives no block when the editor would refuse the edited contents; the failure is
    // recorded and the untouched block is returned, so the case goes on and fails on its own
    // comparison.
    const std::optional<Image> after = settings::readBack(c, before);
    EXPECT_TRUE(after) << "the editor refused the change";
    return after.value_or(before);
}

// One expected entry of the change list: its key and the texts before and after as the editor
// shows them, with "—" where the field is out of use.
struct Shown {
    const char* key;
    const char* before;
    const char* after;
};

// `name` becomes the test's name, and `fields` lists the entries in the order `changedFields` is
// expected to give them, since the vectors are compared as a whole.
struct DecodeCase {
    const char* name;
    Layout layout;
    std::function<void(Contents&)> change;
    std::vector<Shown> fields;
};

class BlockChanges : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BlockChanges, ListsWhatTheEditChangedAsTheEditorShowsIt)
{
    // The unit's block is decoded afresh here, so `before` is the same block that `edited` started
    // from.
    const DecodeCase& c = GetParam();
    const Image before = realLookingImage(c.layout);
    const std::vector<store::ChangedField> changed =
        settings::changedFields(before, edited(c.layout, c.change), modelOf(c.layout));
    std::vector<store::ChangedField> expected;
    // Each expected entry takes its label from the decoded entry with the same key; a key the
    // decoder left out gets an empty label, and the comparison below then fails.
    for (const Shown& s : c.fields) {
        // The label comes from the decoded list itself; it is checked on its own below.
        const auto same = std::find_if(changed.begin(), changed.end(), [&](const auto& f) {
            return f.key == QLatin1String(s.key);
        });
        expected.push_back({QString::fromUtf8(s.key),
                            same == changed.end() ? QString() : same->label,
                            QString::fromUtf8(s.before), QString::fromUtf8(s.after)});
    }
    // The whole vector is compared, so a field that is missing, extra or out of order fails the
    // case.
    EXPECT_EQ(changed, expected);
}

// Names each instantiated case after its `name`; those names must stay valid test identifiers,
// without spaces or punctuation.
const auto caseName = [](const auto& p) { return std::string(p.param.name); };

INSTANTIATE_TEST_SUITE_P(
    Table, BlockChanges,
    ::testing::Values(
        DecodeCase{"nothing", Layout::TwentyInputs, [](Contents&) {}, {}},
        DecodeCase{"upperLimit",
                   Layout::TwentyInputs,
                   [](Contents& c) { c.inputs[0].upper = QStringLiteral("7.5"); },
                   {{"input.1.upper", "8.0", "7.5"}}},
        DecodeCase{"lowerLimitOutOfUse",
                   Layout::TwentyInputs,
                   [](Contents& c) { c.inputs[10].lower.clear(); },
                   {{"input.11.lower", "-25.5", "—"}}},
        DecodeCase{"contactAlarm",
                   Layout::TwentyInputs,
                   [](Contents& c) { c.inputs[1].contactState = settings::kAlarmWhenClosed; },
                   {{"input.2.contactAlarm", "Ανοιχτή", "Κλειστή"}}},
        DecodeCase{"sensorBecomesAContact",
                   Layout::TwentyInputs,
                   // Both limits were in use: the contact keeps the last state, "Κλειστή".
                   [](Contents& c) { c.inputs[0].type = 1; },
                   {{"input.1.type", "VT1-TSx", "Επαφή πόρτας"},
                    {"input.1.upper", "8.0", "—"},
                    {"input.1.lower", "2.0", "—"},
                    {"input.1.contactAlarm", "—", "Κλειστή"},
                    {"input.1.deviation", "0.0", "—"},
                    {"input.1.hysteresis", "0.5", "—"}}},
        DecodeCase{"ratesAndDelays",
                   Layout::TwentyInputs,
                   [](Contents& c) {
                       // The list follows the decoder's order rather than the order of the edits:
                       // rate, deviation, hysteresis, delay. Values are shown the editor's way, so
                       // "2" is listed as "2.0" while "1.25" keeps both decimals.
                       c.inputs[3].loggingRate = QStringLiteral("10");
                       c.inputs[3].delay = QStringLiteral("45");
                       c.inputs[3].deviation = QStringLiteral("1.25");
                       c.inputs[3].hysteresis = QStringLiteral("2");
                   },
                   {{"input.4.loggingRate", "8", "10"},
                    {"input.4.deviation", "-1.5", "1.25"},
                    {"input.4.hysteresis", "0.5", "2.0"},
                    {"input.4.delay", "36", "45"}}},
        DecodeCase{"flags",
                   Layout::TwentyInputs,
                   [](Contents& c) {
                       // Yes/no flags and the active state are listed with the editor's words for
                       // each state, one entry per flag.
                       c.inputs[0].logInside = false;
                       c.inputs[0].logOutside = false;
                       c.inputs[1].messages = true;
                       c.inputs[3].active = true;
                   },
                   {{"input.1.logInside", "Ναι", "Όχι"},
                    {"input.1.logOutside", "Ναι", "Όχι"},
                    {"input.2.messages", "Όχι", "Ναι"},
                    {"input.4.active", "Ανενεργό", "Ενεργό"}}},
        DecodeCase{
            "transmitterReadingsAndName",
            Layout::TwentyInputs,
            [](Contents& c) {
                // The name is listed before the reading, although it was edited second. The
                // reading "0" is shown as "0.0", and the name pair holds the text and its code.
                c.inputs[12].reading4mA = QStringLiteral("0");
                c.inputs[12].name = {QStringLiteral("ΑΒΓ"), QStringLiteral("80818200")};
            },
            {{"input.13.name", "ΣΥΝΘΕΤΙΚΑ Ν4", "ΑΒΓ"}, {"input.13.reading4mA", "-1.0", "0.0"}}},
        DecodeCase{"phonesMasked",
                   Layout::TwentyInputs,
                   [](Contents& c) {
                       // Both texts are masked, down to their last three characters. A cleared
                       // number is shown as "—", and a number of three characters becomes all
                       // stars.
                       c.phones[0] = QStringLiteral("2101234999");
                       c.phones[1].clear();
                       c.phones[2] = QStringLiteral("112");
                       // Only a masked character differs: listed all the same.
                       c.phones[3] = QStringLiteral("p0130");
                   },
                   {{"phone.1", "*******567", "*******999"},
                    {"phone.2", "***********567", "—"},
                    {"phone.3", "—", "***"},
                    {"phone.4", "**030", "**130"}}},
        DecodeCase{"ringsAndSchedule",
                   Layout::TwentyInputs,
                   [](Contents& c) {
                       // Schedule entry n is keyed by day n / 2 + 1 and period n % 2 + 1; for
                       // example, entry 2 becomes "schedule.2.1", entry 12 "schedule.7.1" and
                       // entry 13 "schedule.7.2". Setting `rings` to 1 is listed as "3", because
                       // the list shows the decoded text and not the stored value.
                       c.rings = 1;
                       c.schedule[2].endHour = 18;
                       c.schedule[2].endMinute = 31;
                       c.schedule[12] = {8, 16, 12, 1};
                       c.schedule[13] = {};
                   },
                   {{"rings", "5", "3"},
                    {"schedule.2.1", "08:00 - 20:00", "08:00 - 17:30"},
                    {"schedule.7.1", "—", "07:15 - 11:00"},
                    {"schedule.7.2", "09:30 - 13:45", "—"}}},
        DecodeCase{"identity",
                   Layout::TwentyInputs,
                   [](Contents& c) {
                       // The system number and name are listed under their own keys. Only the text
                       // of the name pair is shown, not its code.
                       c.systemNumber = QStringLiteral("42");
                       c.systemName = {QStringLiteral("ΑΒΓ"), QStringLiteral("80818200")};
                   },
                   {{"system.number", "17", "42"}, {"system.name", "ΚΑΤΑΣΤΗΜΑ Δ", "ΑΒΓ"}}},
        DecodeCase{"selectorAndMains",
                   Layout::TwentyInputs,
                   [](Contents& c) {
                       // Array positions become one-based keys, so `voltageNames[1]` is listed as
                       // "voltage.2.name". The voltage selector is shown as its voltage text.
                       c.selector12V = false;
                       c.voltageNames[1] = {QStringLiteral("ΑΒΓ"), QStringLiteral("80818200")};
                       c.monitoredVoltages = 3;
                       c.interruptionDelay = QStringLiteral("12");
                       c.mainsLogging = false;
                       c.mainsMessages = true;
                   },
                   {{"selector", "12 V", "5 V"},
                    {"voltage.2.name", "ΤΑΣΗ2", "ΑΒΓ"},
                    {"mains.monitored", "2 Τάσεων", "3 Τάσεων"},
                    {"mains.interruptionDelay", "30", "12"},
                    {"mains.logging", "Ναι", "Όχι"},
                    {"mains.messages", "Όχι", "Ναι"}}},
        DecodeCase{"codesNeverAppear",
                   Layout::TwentyInputs,
                   [](Contents& c) {
                       // Editing both codes, and nothing else, must give an empty list.
                       c.securityCode.fill(QStringLiteral("55556666"));
                       c.entryCode.fill(QStringLiteral("9876"));
                   },
                   {}},
        DecodeCase{"eightInputs",
                   Layout::EightInputs,
                   [](Contents& c) {
                       // The smaller layout uses the same one-based keys: `inputs[4]` becomes
                       // "input.5". Its security-code edit, like any code edit, is left out of the
                       // list.
                       c.inputs[4].upper = QStringLiteral("-20");
                       c.voltageNames[0] = {QStringLiteral("ΑΒΓ"), QStringLiteral("80818200")};
                       c.securityCode.fill(QStringLiteral("1111"));
                   },
                   {{"input.5.upper", "-18.0", "-20.0"}, {"voltage.1.name", "ΤΑΣΗ1", "ΑΒΓ"}}}),
    caseName);

// Labels as the editor's captions make them; no field of any code.
TEST(BlockChangesLabels, AreTheEditorsCaptionsAndNameNoCode)
{
    // Edits spread over every kind of field, codes included, so that each kind of label is checked
    // at least once.
    const Image before = realLookingImage(Layout::TwentyInputs);
    const Image after = edited(Layout::TwentyInputs, [](Contents& c) {
        // Changing the third input's type changes its limit and contact fields too, which is why
        // their labels can be looked up below.
        c.inputs[2].type = 0;
        // Toggling the current value makes a change whatever the unit delivered.
        c.inputs[19].logOutside = !c.inputs[19].logOutside;
        c.phones[3].clear();
        c.schedule[13] = {};
        c.voltageNames[2] = {QStringLiteral("ΑΒΓ"), QStringLiteral("80818200")};
        c.mainsMessages = !c.mainsMessages;
        c.systemNumber = QStringLiteral("1");
        c.selector12V = !c.selector12V;
        c.securityCode.fill(QStringLiteral("55556666"));
        c.entryCode.fill(QStringLiteral("9876"));
    });
    const std::vector<store::ChangedField> changed =
        settings::changedFields(before, after, modelOf(Layout::TwentyInputs));
    QHash<QString, QString> labels;
    for (const store::ChangedField& f : changed) {
        // Every listed field needs a caption, and no key, label or shown text may bear a code.
        EXPECT_FALSE(f.label.isEmpty()) << f.key.toStdString();
        EXPECT_FALSE(f.key.contains(QLatin1String("code"), Qt::CaseInsensitive));
        EXPECT_FALSE(f.label.contains(QStringLiteral("Κωδικ")));
        for (const QString& text : {f.before, f.after}) {
            EXPECT_FALSE(text.contains(QLatin1String("5555")));
            EXPECT_FALSE(text.contains(QLatin1String("2006")));
        }
        // Labels are gathered by key. `value` gives an empty string for a key that was not listed,
        // so a missing field fails its comparison below.
        labels.insert(f.key, f.label);
    }
    EXPECT_EQ(labels.value("input.3.lower"), QStringLiteral("Αισθητήριο 3 – Ελάχιστο Όριο"));
    EXPECT_EQ(labels.value("input.3.contactAlarm"),
              QStringLiteral("Αισθητήριο 3 – Συναγερμός επαφής"));
    EXPECT_EQ(labels.value("input.20.logOutside"),
              QStringLiteral("Αισθητήριο 20 – Καταγραφή Συμβάντων Εκτός"));
    EXPECT_EQ(labels.value("phone.4"), QStringLiteral("Τηλέφωνα Ειδοποίησης – 4"));
    EXPECT_EQ(labels.value("schedule.7.2"),
              QStringLiteral("Ωράριο Αυτόματης Τηλεφωνικής Ειδοποίησης – Σάββατο 2η Περίοδος"));
    EXPECT_EQ(labels.value("voltage.3.name"), QStringLiteral("Τάση 3 – Όνομα Τάσης"));
    EXPECT_EQ(labels.value("mains.messages"),
              QStringLiteral("Ρυθμίσεις Δικτύου Ρεύματος – Δημιουργία Μηνυμάτων"));
    // These two captions are checked against the editor's own constants rather than copies of
    // their text.
    EXPECT_EQ(labels.value("system.number"), settings::kSystemNumberCaption);
    EXPECT_EQ(labels.value("selector"), settings::kSelectorCaption);
}

// Only the last three characters are kept and the rest become stars. For example, "*31#6971234567"
// has 14 characters and becomes 11 stars followed by "567". A number of three characters or fewer
// is all stars, and an empty one stays empty.
TEST(MaskedPhone, KeepsOnlyTheLastThreeCharacters)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"1", "*"},
        {"112", "***"},
        {"1234", "*234"},
        {"*31#6971234567", "***********567"},
    };
    for (const auto& [number, shown] : cases)
        EXPECT_EQ(settings::maskedPhone(QString::fromLatin1(number)), QString::fromLatin1(shown))
            << number;
}

// There is one entry per input, changed or not, numbered from 1. The logging rate is given in
// seconds: the rate text "1" becomes 60.
TEST(InputLimits, EachInputBeforeAndAfterWithContactsWithoutLimits)
{
    const Image before = realLookingImage(Layout::TwentyInputs);
    const Image after = edited(Layout::TwentyInputs, [](Contents& c) {
        c.inputs[0].upper = QStringLiteral("7.3");
        c.inputs[0].loggingRate = QStringLiteral("1");
        c.inputs[10].lower.clear();
    });
    const std::vector<store::InputLimitsChange> limits =
        settings::limitsChanges(before, after, modelOf(Layout::TwentyInputs));
    // All 20 inputs of the twenty-input layout get an entry, although only two were edited.
    ASSERT_EQ(limits.size(), 20u);
    for (std::size_t n = 0; n < limits.size(); ++n)
        EXPECT_EQ(limits[n].sensor, int(n) + 1);
    // High limit, low limit and logging seconds, in the order `store::InputLimits` takes them.
    const auto limitsOf = [](std::optional<double> high, std::optional<double> low, int seconds) {
        return store::InputLimits{high, low, seconds};
    };
    // A digital temperature sensor: the limit as the editor shows it, not its single.
    EXPECT_EQ(limits[0].before, limitsOf(8.0, 2.0, 300));
    EXPECT_EQ(limits[0].after, limitsOf(7.3, 2.0, 60));
    // Contacts with an alarm when open and with none: no limits.
    EXPECT_EQ(limits[1].before, limitsOf(std::nullopt, std::nullopt, 360));
    // A contact has neither limit; only its logging rate, here 19 minutes, is kept.
    EXPECT_EQ(limits[14].after, limitsOf(std::nullopt, std::nullopt, 19 * 60));
    // The freezer loses its lower limit; the pressure transmitter has only an upper one.
    EXPECT_EQ(limits[10].before, limitsOf(-18.0, -25.5, 15 * 60));
    EXPECT_EQ(limits[10].after, limitsOf(-18.0, std::nullopt, 15 * 60));
    EXPECT_EQ(limits[12].after, limitsOf(6.5, std::nullopt, 17 * 60));
    // The number of entries follows the model given, here 8, even when nothing changed.
    EXPECT_EQ(settings::limitsChanges(before, before, modelOf(Layout::EightInputs)).size(), 8u);
}

TEST(WithoutCodes, EmptiesBothCodesAndTheirCopiesAndNothingElse)
{
    // Both layouts are checked, since their codes and copies sit at different places.
    for (const Layout layout : {Layout::TwentyInputs, Layout::EightInputs}) {
        const settings::LayoutMap& m = settings::mapOf(layout);
        const Image block = realLookingImage(layout);
        const Image out = settings::withoutCodes(block, layout);
        // The image is wrapped as bytes so that `contains` can search it for the code texts.
        const QByteArray bytes(reinterpret_cast<const char*>(out.data()), int(out.size()));
        EXPECT_FALSE(bytes.contains("20061975"));
        EXPECT_FALSE(bytes.contains("4321"));
        // The unedited block is confirmed to hold the text, so its absence from the output shows
        // the emptying worked.
        EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(block.data()), int(block.size()))
                        .contains("20061975"));
        // A block that was sealed still holds together: mirrors and sums agree.
        Image resealed = out;
        // Sealing again changes nothing, so `withoutCodes` already rewrote the mirrors and sums to
        // fit the emptied codes.
        settings::seal(resealed, layout);
        EXPECT_EQ(resealed, out);
        EXPECT_EQ(link::readLong(out, m.sum), settings::imageSum(out, layout));
        int changed = 0;
        for (std::size_t n = 0; n < out.size(); ++n)
            changed += out[n] != block[n] ? 1 : 0;
        // At most the code bytes, their copies and the eight bytes of the two sums.
        EXPECT_LE(changed, 4 * settings::kCodeBytes + 8);
        EXPECT_GE(changed, 2 * (8 + 4));
    }
}

// A write record keeps who wrote and when as given, both blocks with their codes emptied, the
// changed fields and one limits entry per input.
TEST(WriteAttempt, CarriesTheBlocksWithoutCodesTheFieldsAndTheLimits)
{
    const Image before = realLookingImage(Layout::EightInputs);
    const Image after =
        edited(Layout::EightInputs, [](Contents& c) { c.systemNumber = QStringLiteral("3"); });
    const store::SettingsWriteAttempt a =
        settings::writeAttempt(QStringLiteral("A1000001"), modelOf(Layout::EightInputs), before,
                               after, QStringLiteral("engineer"), 1'700'000'000'000);
    EXPECT_EQ(a.serial, QStringLiteral("A1000001"));
    EXPECT_EQ(a.who, QStringLiteral("engineer"));
    EXPECT_EQ(a.atUtcMs, 1'700'000'000'000);
    const Image emptied = settings::withoutCodes(after, Layout::EightInputs);
    // The stored block after the write must be exactly `withoutCodes` of the written one, byte for
    // byte.
    EXPECT_EQ(a.blockAfter,
              QByteArray(reinterpret_cast<const char*>(emptied.data()), int(emptied.size())));
    // The block before the write is kept whole, at the full image size, and emptied of its codes
    // as well.
    EXPECT_EQ(a.blockBefore.size(), settings::kImageBytes);
    EXPECT_FALSE(a.blockBefore.contains("20061975"));
    ASSERT_EQ(a.fields.size(), 1u);
    EXPECT_EQ(a.fields[0].key, QStringLiteral("system.number"));
    // An eight-input model gives 8 limits entries, even though only the system number changed.
    EXPECT_EQ(a.limits.size(), 8u);
}

} // namespace
