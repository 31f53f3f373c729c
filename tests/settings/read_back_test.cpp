/*
 * Checks settings::readBack, which writes edited Contents into a copy of the block they were
 * populated from. Most tests populate the twenty-input real-looking block through twentyInputUnit,
 * change one box or field, and read back. They then look at the bits at a kTwenty offset: an input
 * record, a scale record or a fixed unit-wide position. Float boxes are compared as raw 32-bit
 * patterns through bitsAt. Other tests show that rows an eight-input unit lacks write nothing,
 * that boxes a type does not use keep their stored bytes, and that out-of-list or invalid contents
 * give nullopt.
 */
#include "settings/population.h"

#include "link/fields.h"
#include "settings/validation.h"
#include "support/settings_images.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
namespace link = veltrano::link;
}

namespace {

using settings::Contents;
using settings::Image;
using settings::InputContents;
using settings::Layout;
using testsupport::modelOf;
using testsupport::realLookingImage;

// Offsets for the twenty-input layout, shared by every test here.
const settings::LayoutMap& kTwenty = settings::mapOf(Layout::TwentyInputs);

std::uint32_t bitsAt(const Image& image, int at)
{
    // Reading four bytes as a long lets a float field be compared bit for bit; for example, 100.0
    // is 0x42C80000.
    return std::uint32_t(link::readLong(image, at));
}

struct Edited {
    Image read;
    Contents contents;
};

// Returns the block together with its populated contents, because readBack needs both the edited
// contents and the block as read.
Edited twentyInputUnit()
{
    const Image read = realLookingImage(Layout::TwentyInputs);
    return {read, settings::populate(read, modelOf(Layout::TwentyInputs))};
}

struct FieldCase {
    const char* what;
    int input;
    std::function<void(InputContents&)> edit;
    int field; // offset from the input record, or from the scale record when scale
    bool scale;
    // bits is the expected 32-bit pattern at base + field.
    std::uint32_t bits;
};

TEST(ReadBack, NumbersOfTheBoxesAndTheirDefaults)
{
    // Rounding 1.1 to nearest would give 0x3F8CCCCD. Cutting the mantissa gives 0x3F8CCCCC, and
    // -12.3 likewise ends in CCCC.
    const FieldCase cases[] = {
        {"empty upper limit is 100", 0, [](InputContents& in) { in.upper.clear(); },
         settings::kUpperField, false, 0x42C80000},
        {"empty lower limit is 0", 0, [](InputContents& in) { in.lower.clear(); },
         settings::kLowerField, false, 0x00000000},
        {"the mantissa is truncated", 0, [](InputContents& in) { in.lower = "1.1"; },
         settings::kLowerField, false, 0x3F8CCCCC},
        {"a comma is a decimal point", 0, [](InputContents& in) { in.lower = "-12,3"; },
         settings::kLowerField, false, 0xC144CCCC},
        {"zero is four zero bytes", 1, [](InputContents& in) { in.deviation = "0"; },
         settings::kDeviationField, false, 0x00000000},
        {"hysteresis", 1, [](InputContents& in) { in.hysteresis = "0.1"; },
         settings::kHysteresisField, false, 0x3DCCCCCD},
        {"delay outside limits, 16 bits", 2, [](InputContents& in) { in.delay = "1440"; },
         settings::kDelayField, false, 0x1440u << 16 | 1440},
        {"scale of 4 mA = 0: R0 = -25", 11,
         [](InputContents& in) {
             // Readings 0 at 4 mA and 100 at 20 mA give slope S = 100 / 16 = 6.25 and zero reading
             // R0 = 0 - 4 * 6.25 = -25. These are stored as 0x40C80000 and 0xC1C80000.
             in.reading4mA = "0";
             in.reading20mA = "100";
         },
         settings::kScaleZeroField, true, 0xC1C80000},
        {"scale of 20 mA = 100: S = 6.25", 11,
         [](InputContents& in) {
             in.reading4mA = "0";
             in.reading20mA = "100";
         },
         settings::kScaleSlopeField, true, 0x40C80000},
        {"empty readings of a sensor without scale are 0 and 100", 13,
         [](InputContents& in) {
             // Empty readings take the defaults 0 and 100, so R0 is the same -25 as above.
             in.reading4mA.clear();
             in.reading20mA.clear();
         },
         settings::kScaleZeroField, true, 0xC1C80000},
    };
    for (const FieldCase& c : cases) {
        auto [read, contents] = twentyInputUnit();
        // Each case starts from a fresh populate, so edits never add up.
        c.edit(contents.inputs[std::size_t(c.input)]);
        const std::optional<Image> written = settings::readBack(contents, read);
        ASSERT_TRUE(written) << c.what;
        const int base = c.scale ? kTwenty.scaleRecord(c.input) : kTwenty.inputRecord(c.input);
        // The delay is a u16 followed by the logging rate: compare the delay alone.
        const std::uint32_t mask = c.field == settings::kDelayField ? 0xFFFF : 0xFFFFFFFF;
        EXPECT_EQ(bitsAt(*written, base + c.field) & mask, c.bits & mask) << c.what;
    }
}

struct FlagsCase {
    const char* what;
    int input;
    std::function<void(InputContents&)> edit;
    std::uint8_t flags;
};

TEST(ReadBack, FlagsFromTicksLimitsAndContactState)
{
    // Sets the four tick boxes. The flag bits seen below are active 0x01, upper limit 0x02, lower
    // limit 0x04, outside 0x08, inside 0x10 and messages 0x20.
    const auto ticks = [](InputContents& in, bool active, bool outside, bool inside,
                          bool messages) {
        in.active = active;
        in.logOutside = outside;
        in.logInside = inside;
        in.messages = messages;
    };
    const FlagsCase cases[] = {
        {"measuring type, both limits", 0,
         [&](InputContents& in) { ticks(in, true, false, false, false); }, 0x07},
        {"measuring type, empty limits clear bits 1 and 2", 0,
         [&](InputContents& in) {
             ticks(in, true, false, false, false);
             in.upper.clear();
             in.lower.clear();
         },
         0x01},
        {"pressure with both limits", 12,
         [&](InputContents& in) {
             // Pressure input 12 is inactive here, so only the two limit bits remain, giving 0x06.
             ticks(in, false, false, false, false);
             in.upper = "5";
             in.lower = "-5";
         },
         0x06},
        {"each tick its bit", 0,
         [&](InputContents& in) {
             ticks(in, false, true, false, false);
             in.upper.clear();
             in.lower.clear();
         },
         0x08},
        {"inside", 0,
         [&](InputContents& in) {
             ticks(in, false, false, true, false);
             in.upper.clear();
             in.lower.clear();
         },
         0x10},
        {"messages", 0,
         [&](InputContents& in) {
             ticks(in, false, false, false, true);
             in.upper.clear();
             in.lower.clear();
         },
         0x20},
        {"contact, no alarm, limit boxes filled", 1,
         [&](InputContents& in) {
             // For contact types the limit bits ignore the boxes: filled limits with every tick
             // give 0x39, the ticks alone. Alarm when open sets 0x02, and alarm when closed sets
             // 0x04.
             ticks(in, true, true, true, true);
             in.contactState = 0;
             in.upper = "50";
             in.lower = "10";
         },
         0x39},
        {"contact alarm when open", 1,
         [&](InputContents& in) {
             ticks(in, false, false, false, false);
             in.contactState = settings::kAlarmWhenOpen;
         },
         0x02},
        {"contact alarm when closed", 2,
         [&](InputContents& in) {
             ticks(in, false, false, false, false);
             in.contactState = settings::kAlarmWhenClosed;
             in.upper = "100";
         },
         0x04},
    };
    for (const FlagsCase& c : cases) {
        auto [read, contents] = twentyInputUnit();
        c.edit(contents.inputs[std::size_t(c.input)]);
        const std::optional<Image> written = settings::readBack(contents, read);
        ASSERT_TRUE(written) << c.what;
        EXPECT_EQ((*written)[std::size_t(kTwenty.inputRecord(c.input))], c.flags) << c.what;
    }
}

TEST(ReadBack, TypeCodesGoToTheirRowOrScaleRecord)
{
    auto [read, contents] = twentyInputUnit();
    contents.inputs[0].type = 2;  // "Επαφή πόρτας (ΑΝ)"
    contents.inputs[10].type = 5; // "Πίεσης 4-20mA"
    contents.inputs[10].lower.clear();
    const Image written = settings::readBack(contents, read).value();
    // Digital types go to the digitalTypes row, where position 2 is stored as 4. Analog types go
    // to the first byte of the scale record as the position itself.
    EXPECT_EQ(written[std::size_t(kTwenty.digitalTypes)], 4);
    EXPECT_EQ(written[std::size_t(kTwenty.scaleRecord(10))], 5);
}

TEST(ReadBack, UnitWideFields)
{
    auto [read, contents] = twentyInputUnit();
    contents.selector12V = false;
    contents.mainsLogging = false;
    contents.mainsMessages = true;
    contents.monitoredVoltages = 3;
    contents.interruptionDelay = "1";
    // Rings position 13 is written as 15.
    contents.rings = 13;
    contents.systemNumber = "255";
    contents.phones[2] = "123456789012345678901";
    contents.entryCode = {"12345678", "12345678"};
    contents.schedule[4] = {1, 1, 24, 60}; // Tuesday 00:00 to 23:59
    const Image w = settings::readBack(contents, read).value();
    // The cleared selector gives 0, and mainsMessages alone gives 0x02.
    EXPECT_EQ(w[611], 0);
    EXPECT_EQ(w[612], 0x02);
    EXPECT_EQ(w[615], 3);
    EXPECT_EQ(link::readWord(w, 613), 1);
    EXPECT_EQ(w[674], 15);
    EXPECT_EQ(w[675], 255);
    EXPECT_EQ(link::readText(w, 1216 + 44), "123456789012345678901");
    EXPECT_EQ(link::readText(w, 685), "12345678");
    // The eight-digit entry code is followed by a zero byte.
    EXPECT_EQ(w[685 + 8], 0);
    // Index 4 is Tuesday's first period. Periods take four bytes each from offset 617, and list
    // positions are written minus one, so 1, 1, 24, 60 becomes 0, 0, 23, 59.
    const std::vector<std::uint8_t> tuesday(w.begin() + 617 + 16, w.begin() + 617 + 24);
    EXPECT_EQ(tuesday, (std::vector<std::uint8_t>{0, 0, 23, 59, 255, 255, 255, 255}));
}

TEST(ReadBack, NamesGoToTheirFieldsAndNeverPastThem)
{
    auto [read, contents] = twentyInputUnit();
    contents.inputs[19].name = {"ΠΟΡΤΑ 2", "FF1E3200"};
    // 25 code bytes: the field keeps 24 and its zero byte.
    QString longCode;
    for (int n = 0; n < 25; ++n)
        longCode += "81";
    contents.voltageNames[2] = {"", longCode + "00"};
    const Image w = settings::readBack(contents, read).value();
    EXPECT_EQ(link::DecodePointName(w, kTwenty.pointName(19)), QStringLiteral("ΠΟΡΤΑ 2"));
    // The zero byte at +3 ends the four code bytes given for this name.
    EXPECT_EQ(w[std::size_t(kTwenty.pointName(19) + 3)], 0);
    EXPECT_EQ(w[std::size_t(kTwenty.voltageName(2) + 23)], 0x81);
    EXPECT_EQ(w[std::size_t(kTwenty.voltageName(2) + 24)], 0);
    // The untouched system name is written back with its code unchanged.
    EXPECT_EQ(link::HexName(w, kTwenty.systemName), contents.systemName.code);
}

TEST(ReadBack, EightInputUnitWritesNothingForInputsNineToTwenty)
{
    const Image read = realLookingImage(Layout::EightInputs);
    const Contents shown = settings::populate(read, modelOf(Layout::EightInputs));
    Contents edited = shown;
    // Rows past the eighth get values readBack would refuse for an existing row. Yet validate
    // passes and the block is unchanged, so rows this layout lacks are neither checked nor
    // written.
    for (int i = 8; i < settings::kMaxInputs; ++i) {
        InputContents& in = edited.inputs[std::size_t(i)];
        in.name = {"Α", "8000"};
        in.type = 9;
        in.loggingRate = "abc";
        in.active = true;
    }
    // The second voltage name and the 12 V selector are likewise ignored on this layout.
    edited.voltageNames[1] = {"Β", "8100"};
    edited.selector12V = true;
    EXPECT_EQ(settings::validate(edited), std::nullopt);
    const Image w = settings::readBack(edited, read).value();
    EXPECT_EQ(w, settings::readBack(shown, read).value());
    EXPECT_EQ(w, read);
    // Every byte from offset 1264 to the end of the block stays zero.
    for (int at = 1264; at < settings::kImageBytes; ++at)
        ASSERT_EQ(w[std::size_t(at)], 0) << at;
}

TEST(ReadBack, BoxesTheTypeDoesNotUseKeepTheirFieldsWhenTheyHoldNoNumber)
{
    Image read = realLookingImage(Layout::TwentyInputs);
    // A contact input with an infinite upper limit in use, an analog input of a
    // digital sensor with an erased scale.
    const int contact = kTwenty.inputRecord(1) + settings::kUpperField;
    // 0x7F800000 is the float pattern of positive infinity, which the box cannot show as a number.
    link::writeLong(read, contact, 0x7F800000);
    const int scale = kTwenty.scaleRecord(13);
    // The eight bytes after the scale record's first byte become 0xFF, while its type byte is
    // kept.
    std::fill_n(read.begin() + scale + 1, 8, std::uint8_t(0xFF));
    settings::seal(read, Layout::TwentyInputs);

    const Contents contents = settings::populate(read, modelOf(Layout::TwentyInputs));
    EXPECT_FALSE(settings::boxNumber(contents.inputs[1].upper));
    EXPECT_FALSE(settings::boxNumber(contents.inputs[13].reading4mA));
    EXPECT_EQ(settings::validate(contents), std::nullopt);
    // While their types do not use these boxes, readBack keeps the stored bytes and returns the
    // block unchanged.
    EXPECT_EQ(settings::readBack(contents, read), read);

    // Once the type uses them, the boxes must hold numbers.
    Contents measuring = contents;
    measuring.inputs[1].type = 0; // "VT1-TSx"
    // A measuring type needs the upper box, which holds no number, so rule 2 fails and readBack
    // refuses too.
    EXPECT_EQ(settings::validate(measuring)->rule, 2);
    EXPECT_EQ(settings::readBack(measuring, read), std::nullopt);
    Contents scaled = contents;
    scaled.inputs[13].type = 0; // "Θερμοκρασίας 4-20mA"
    // Made a scaled type, input 13 fails rule 9 on its readings.
    EXPECT_EQ(settings::validate(scaled)->rule, 9);
}

TEST(ReadBack, RefusesWhatTheFormCannotHandBack)
{
    // Each case makes one change that readBack must refuse: a failing rule, a list index out of
    // range, or a name code that is not whole hex pairs.
    const std::pair<const char*, std::function<void(Contents&)>> cases[] = {
        {"a rule fails", [](Contents& c) { c.inputs[0].loggingRate = "0"; }},
        {"a type outside its list", [](Contents& c) { c.inputs[0].type = 3; }},
        {"a negative type", [](Contents& c) { c.inputs[10].type = -1; }},
        {"a contact state outside its list", [](Contents& c) { c.inputs[1].contactState = 3; }},
        {"rings outside their list", [](Contents& c) { c.rings = 14; }},
        {"voltages outside their list", [](Contents& c) { c.monitoredVoltages = 4; }},
        {"a name code that is not one", [](Contents& c) { c.systemName.code = "FF0"; }},
        {"a point name code that is not one", [](Contents& c) { c.inputs[3].name.code = "ZZ00"; }},
    };
    for (const auto& [what, edit] : cases) {
        auto [read, contents] = twentyInputUnit();
        edit(contents);
        EXPECT_EQ(settings::readBack(contents, read), std::nullopt) << what;
    }
}

} // namespace
