/*
 * Checks settings::validate against contents populated from a realistic image, with one edit per
 * case, by the number of the first rule that fails, 0 meaning none. validate yields a Failure that
 * carries the rule number and its message. The cases probe each rule at and just past its
 * boundaries. The order checks show that every rule of one input runs before the next input, and
 * that the unit-wide rules 10 to 19 follow in ascending order. The eight-input layout is checked
 * over its first eight inputs only.
 */
#include "settings/validation.h"

#include "settings/population.h"
#include "support/settings_images.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Googletest finds PrintTo by argument-dependent lookup, so it must sit in QString's namespace,
// which the Qt macros open here. Failed comparisons then print QString values as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using settings::Contents;
using settings::InputContents;
using settings::Layout;

// Each call builds fresh contents from the layout's realistic image and model, so one case's edit
// never carries into the next.
Contents unitContents(Layout layout = Layout::TwentyInputs)
{
    return settings::populate(testsupport::realLookingImage(layout), testsupport::modelOf(layout));
}

// Reduces validate's result to its rule number, or 0 when it returns no failure.
int ruleOf(const Contents& contents)
{
    const std::optional<settings::Failure> failure = settings::validate(contents);
    return failure ? failure->rule : 0;
}

// Inputs of the 20-input unit by type: 0 VT1-TSx, 1 door contact, 10 temperature
// transmitter, 11 humidity, 12 pressure, 13 VT1-TSx on an analog input.
InputContents& input(Contents& c, int i)
{
    return c.inputs[std::size_t(i)];
}

// Limits go in as text, the way the editor holds them, so that empty and malformed values can be
// tried.
void limits(Contents& c, int i, const char* upper, const char* lower)
{
    input(c, i).upper = upper;
    input(c, i).lower = lower;
}

// Sets the readings at 4 mA and 20 mA of an analog input. Readings whose span overflows a float
// fail rule 9: 3e38 down to -3e38 spans 6e38, which is past the largest float.
void readings(Contents& c, int i, const char* at4, const char* at20)
{
    input(c, i).reading4mA = at4;
    input(c, i).reading20mA = at20;
}

// Turns off the computer's clock, which is what makes rule 19 look at the date. Day and month are
// stored counting from zero and the year as an offset from 2000, so day 29, month 2, year 2009
// becomes day 28, month 1, year 9.
void date(Contents& c, int day, int month, int year)
{
    c.clockFromComputer = false;
    c.day = day - 1;
    c.month = month - 1;
    c.year = year - 2000;
}

// One edit applied to freshly read contents, and the rule expected to fail first.
struct Case {
    const char* what;
    std::function<void(Contents&)> edit;
    int rule; // 0: every rule passes
};

TEST(Validation, RulesAndTheirBoundaries)
{
    // The logging rate must be a whole number from 1 to 1440. Cut to 16 bits, 65551 would read as
    // 15, yet it still fails, so the full value is judged. Deviation runs from -20 to 20,
    // hysteresis is at least 0.1 and accepts a decimal comma, and the system number runs from 1 to
    // 255. A telephone number takes up to 21 digits, '*', '#' or lower-case 'p', and an empty one
    // passes.
    const Case cases[] = {
        {"as read", [](Contents&) {}, 0},
        // 1..3: limits by type.
        {"humidity 100 / 99", [](Contents& c) { limits(c, 11, "100", "99"); }, 0},
        {"humidity 99.5 / 99", [](Contents& c) { limits(c, 11, "99.5", "99"); }, 3},
        {"humidity 1.2 / 0.2 are 1 apart", [](Contents& c) { limits(c, 11, "1.2", "0.2"); }, 0},
        {"humidity lower -0.1", [](Contents& c) { limits(c, 11, "", "-0.1"); }, 1},
        {"humidity upper 100.01", [](Contents& c) { limits(c, 11, "100.01", ""); }, 2},
        {"temperature transmitter 5000 / -1000",
         [](Contents& c) { limits(c, 10, "5000", "-1000"); }, 0},
        {"temperature transmitter 1e30", [](Contents& c) { limits(c, 10, "1e30", ""); }, 0},
        {"temperature transmitter 1e39 is no single",
         [](Contents& c) { limits(c, 10, "1e39", ""); }, 2},
        {"digital sensor 150 / -55", [](Contents& c) { limits(c, 0, "150", "-55"); }, 0},
        {"digital sensor lower -55.1", [](Contents& c) { limits(c, 0, "150", "-55.1"); }, 1},
        {"digital sensor upper 150.01", [](Contents& c) { limits(c, 0, "150.01", "-55"); }, 2},
        {"pressure 600 / -600", [](Contents& c) { limits(c, 12, "600", "-600"); }, 0},
        {"pressure 600.5", [](Contents& c) { limits(c, 12, "600.5", ""); }, 2},
        {"lower limit not a number", [](Contents& c) { limits(c, 0, "8", "2x"); }, 1},
        {"upper limit a space", [](Contents& c) { limits(c, 0, " ", "2"); }, 2},
        {"contact with empty limits", [](Contents& c) { limits(c, 1, "", ""); }, 0},
        {"contact limits are not checked", [](Contents& c) { limits(c, 1, "-1e6", "x"); }, 0},
        // 4, 5: logging rate.
        {"logging rate empty", [](Contents& c) { input(c, 1).loggingRate = ""; }, 4},
        {"logging rate 0", [](Contents& c) { input(c, 0).loggingRate = "0"; }, 5},
        {"logging rate 1", [](Contents& c) { input(c, 0).loggingRate = "1"; }, 0},
        {"logging rate 1440", [](Contents& c) { input(c, 0).loggingRate = "1440"; }, 0},
        {"logging rate 1441", [](Contents& c) { input(c, 0).loggingRate = "1441"; }, 5},
        {"logging rate 12.5", [](Contents& c) { input(c, 0).loggingRate = "12.5"; }, 5},
        {"logging rate 65551, 15 in 16 bits",
         [](Contents& c) { input(c, 0).loggingRate = "65551"; }, 5},
        {"logging rate of letters", [](Contents& c) { input(c, 0).loggingRate = "abc"; }, 5},
        // 6: deviation.
        {"deviation -20", [](Contents& c) { input(c, 0).deviation = "-20"; }, 0},
        {"deviation 20", [](Contents& c) { input(c, 0).deviation = "20"; }, 0},
        {"deviation 20.01", [](Contents& c) { input(c, 0).deviation = "20.01"; }, 6},
        {"deviation empty", [](Contents& c) { input(c, 1).deviation = ""; }, 6},
        // 7: hysteresis.
        {"hysteresis 0.1", [](Contents& c) { input(c, 0).hysteresis = "0.1"; }, 0},
        {"hysteresis 0,1", [](Contents& c) { input(c, 0).hysteresis = "0,1"; }, 0},
        {"hysteresis 0.05", [](Contents& c) { input(c, 0).hysteresis = "0.05"; }, 7},
        {"hysteresis empty", [](Contents& c) { input(c, 0).hysteresis = ""; }, 7},
        // 8: delay outside limits.
        {"delay 0", [](Contents& c) { input(c, 0).delay = "0"; }, 8},
        {"delay 1440", [](Contents& c) { input(c, 0).delay = "1440"; }, 0},
        {"delay empty", [](Contents& c) { input(c, 0).delay = ""; }, 8},
        // 9: readings at 4 and 20 mA.
        {"humidity readings 0 / 100", [](Contents& c) { readings(c, 11, "0", "100"); }, 0},
        {"humidity reading 101", [](Contents& c) { readings(c, 11, "0", "101"); }, 9},
        {"pressure readings -600 / 600", [](Contents& c) { readings(c, 12, "-600", "600"); }, 0},
        {"pressure reading -600.5", [](Contents& c) { readings(c, 12, "-600.5", "0"); }, 9},
        {"temperature readings any", [](Contents& c) { readings(c, 10, "-3000", "3000"); }, 0},
        {"temperature reading empty", [](Contents& c) { readings(c, 10, "", "100"); }, 9},
        {"readings whose scale no single holds",
         [](Contents& c) { readings(c, 10, "3e38", "-3e38"); }, 9},
        {"a digital sensor on an analog input has no readings",
         [](Contents& c) { readings(c, 13, "", "x"); }, 0},
        // 10: interruption delay.
        {"interruption delay 0", [](Contents& c) { c.interruptionDelay = "0"; }, 10},
        {"interruption delay 1440", [](Contents& c) { c.interruptionDelay = "1440"; }, 0},
        {"interruption delay empty", [](Contents& c) { c.interruptionDelay = ""; }, 10},
        // 11: telephone numbers.
        {"21 digits", [](Contents& c) { c.phones[0] = "123456789012345678901"; }, 0},
        {"22 characters", [](Contents& c) { c.phones[0] = "1234567890123456789012"; }, 11},
        {"* # p", [](Contents& c) { c.phones[3] = "*#p123"; }, 0},
        {"upper-case P", [](Contents& c) { c.phones[3] = "P123"; }, 11},
        {"a space", [](Contents& c) { c.phones[1] = "210 123"; }, 11},
        {"empty numbers pass", [](Contents& c) { c.phones.fill(""); }, 0},
        // 12: system number.
        {"system number 0", [](Contents& c) { c.systemNumber = "0"; }, 12},
        {"system number 255", [](Contents& c) { c.systemNumber = "255"; }, 0},
        {"system number 256", [](Contents& c) { c.systemNumber = "256"; }, 12},
        {"system number empty", [](Contents& c) { c.systemNumber = ""; }, 12},
        // 13..16: codes.
        {"entry codes differ",
         [](Contents& c) {
             // Two entries of the entry code that differ trip rule 13 before their form is looked
             // at.
             c.entryCode = {"1234", "12345"};
         },
         13},
        {"entry code of three digits",
         [](Contents& c) {
             // Three digits are too few and nine too many; the passing case shows that eight are
             // accepted.
             c.entryCode = {"123", "123"};
         },
         14},
        {"entry code of 9 digits",
         [](Contents& c) {
             c.entryCode = {"123456789", "123456789"};
         },
         14},
        {"entry code of 8 digits",
         [](Contents& c) {
             c.entryCode = {"12345678", "12345678"};
         },
         0},
        {"entry code with a letter",
         [](Contents& c) {
             // Rule 14 also catches letters and an empty code, besides wrong lengths.
             c.entryCode = {"12a4", "12a4"};
         },
         14},
        {"entry code empty",
         [](Contents& c) {
             c.entryCode = {"", ""};
         },
         14},
        {"security codes differ",
         [](Contents& c) {
             c.securityCode = {"4321", "4322"};
         },
         15},
        {"security code of Arabic-Indic digits",
         [](Contents& c) {
             // Digits outside ASCII fail the security code's form, rule 16, even though both
             // entries match.
             c.securityCode = {"١٢٣٤", "١٢٣٤"};
         },
         16},
        // 17, 18: schedule.
        {"a period with one box set",
         [](Contents& c) {
             // Schedule boxes hold list positions, as the case names show: 0 means unset, and
             // otherwise the position is the hour or minute plus one, so {9, 31, 9, 31} is 08:30
             // to 08:30. A period with some boxes set and others unset fails rule 17.
             c.schedule[1] = {9, 0, 0, 0};
         },
         17},
        {"a period with its minutes unset",
         [](Contents& c) {
             c.schedule[3] = {9, 0, 10, 0};
         },
         17},
        {"08:30 to 08:30",
         [](Contents& c) {
             // A period that starts and ends at the same time passes; only an end before the
             // start, as in {10, 1, 9, 60}, fails rule 18.
             c.schedule[1] = {9, 31, 9, 31};
         },
         0},
        {"09:00 to 08:59",
         [](Contents& c) {
             c.schedule[1] = {10, 1, 9, 60};
         },
         18},
        {"an hour past the list",
         [](Contents& c) {
             // Hour position 25 lies past the list, so the period counts as malformed under rule
             // 17.
             c.schedule[2] = {25, 1, 25, 1};
         },
         17},
        // 19: the date when the clock is not the computer's.
        {"29 February 2008", [](Contents& c) { date(c, 29, 2, 2008); }, 0},
        {"29 February 2009", [](Contents& c) { date(c, 29, 2, 2009); }, 19},
        {"30 February 2008", [](Contents& c) { date(c, 30, 2, 2008); }, 19},
        {"31 April", [](Contents& c) { date(c, 31, 4, 2010); }, 19},
        {"30 April", [](Contents& c) { date(c, 30, 4, 2010); }, 0},
        {"31 December 2255", [](Contents& c) { date(c, 31, 12, 2255); }, 0},
        {"year past the list", [](Contents& c) { date(c, 1, 1, 2256); }, 19},
        {"29 February 2009 with the computer's clock",
         [](Contents& c) {
             // Leap years are honoured. Years run up to an offset of 255, and an offset of 256
             // fails rule 19.
             date(c, 29, 2, 2009);
             // Going back to the computer's clock skips the date rule, so an impossible date
             // passes.
             c.clockFromComputer = true;
         },
         0},
    };
    // Every case starts from fresh contents. Only the rule number is compared here, not the
    // message.
    for (const Case& c : cases) {
        Contents contents = unitContents();
        c.edit(contents);
        EXPECT_EQ(ruleOf(contents), c.rule) << c.what;
    }
}

// Failure messages number inputs and telephones from 1: input index 11 is named 12, and phone
// index 2 is named 3. A schedule failure uses one fixed message with no number.
TEST(Validation, MessagesNameTheInputOrTheTelephone)
{
    Contents c = unitContents();
    input(c, 11).deviation = "21";
    EXPECT_EQ(
        settings::validate(c)->message,
        QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Απόκλιση' του αισθητηρίου 12 !"));
    c = unitContents();
    c.phones[2] = "12-34";
    EXPECT_EQ(settings::validate(c)->message,
              QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στoν αριθμό τηλεφώνου 3 στην "
                             "'Τηλεφωνική Ειδοποίηση' !"));
    c = unitContents();
    // Setting only the end hour of the first period leaves that period partly set.
    c.schedule[0].endHour = 1;
    EXPECT_EQ(settings::validate(c)->message, settings::kScheduleMessage);
    EXPECT_EQ(settings::kValidationTitle, QStringLiteral("Λάθος επιλογή"));
}

TEST(Validation, RulesRunInTheirOrder)
{
    // Every rule of input 1 before any of input 2, rules 4 to 8 in order.
    Contents c = unitContents();
    // Input 0 breaks rule 8 and input 1 breaks rule 4. Rule 8 is reported, and its message names
    // input 1, so every rule of the first input runs before the second input is looked at.
    input(c, 0).delay = "0";
    input(c, 1).loggingRate = "";
    EXPECT_EQ(settings::validate(c),
              (settings::Failure{8, settings::kDelayMessage + QStringLiteral("1 !")}));
    // Input 0 now breaks rules 6, 7 and 8 together, and rule 6 comes back, the lowest of them.
    input(c, 0).hysteresis = "0";
    input(c, 0).deviation = "-21";
    EXPECT_EQ(ruleOf(c), 6);
    // Inputs before unit-wide fields, and unit-wide fields in their order.
    c = unitContents();
    // Every unit-wide field below is broken at once. Each pass of the loop expects the next rule
    // in order, then repairs only that field from fresh contents. The mismatched second entries
    // hide the format rules 14 and 16, which is why those two are absent from the expected list.
    c.clockFromComputer = false;
    c.day = 30; // 31 February
    c.month = 1;
    // End hour position 0 in the last period leaves it partly set, which is rule 17.
    c.schedule[13].endHour = 0;
    c.securityCode[1] = "0";
    c.entryCode[0] = "1";
    c.systemNumber = "x";
    c.phones[3] = "x";
    c.interruptionDelay = "x";
    const int expected[] = {10, 11, 12, 13, 15, 17, 19};
    for (const int rule : expected) {
        EXPECT_EQ(ruleOf(c), rule);
        const Contents good = unitContents();
        switch (rule) {
        case 10:
            c.interruptionDelay = good.interruptionDelay;
            break;
        case 11:
            c.phones = good.phones;
            break;
        case 12:
            c.systemNumber = good.systemNumber;
            break;
        case 13:
            c.entryCode = good.entryCode;
            break;
        case 15:
            c.securityCode = good.securityCode;
            break;
        case 17:
            c.schedule = good.schedule;
            break;
        // Rule 19 is cleared by taking the computer's clock again rather than by repairing the
        // date.
        default:
            c.clockFromComputer = true;
        }
    }
    // With every field repaired, no rule fails.
    EXPECT_EQ(ruleOf(c), 0);
}

// Contents of the eight-input layout still hold twenty inputs, but validate ignores index 8 and
// above, so broken fields there pass. Index 6 is named input 7 in the message. Its upper limit of
// 601 is past the 600 that pressure allows, which is rule 2.
TEST(Validation, EightInputUnitChecksItsEightInputsOnly)
{
    Contents c = unitContents(Layout::EightInputs);
    EXPECT_EQ(ruleOf(c), 0);
    input(c, 8).loggingRate = "";
    input(c, 19).deviation = "x";
    EXPECT_EQ(ruleOf(c), 0);
    input(c, 6).hysteresis = "0"; // input 7, a pressure transmitter
    EXPECT_EQ(settings::validate(c)->message, settings::kHysteresisMessage + QStringLiteral("7 !"));
    c = unitContents(Layout::EightInputs);
    limits(c, 6, "601", "");
    EXPECT_EQ(ruleOf(c), 2);
}

} // namespace
