/*
 * Checks settings::populate, which turns a settings block read from a unit into the editor's
 * Contents, and settings::readBack, which writes those Contents back using the block as read. Each
 * test builds a block with realLookingImage for a layout. Some tests then alter single bytes and
 * call seal before comparing the filled fields or the written block byte by byte. Round trips go
 * through differences, which lists the mismatched offsets so that a failure names them. Stored
 * list bytes that have no entry in their list are shown to fall back to the list's first entry.
 */
#include "settings/population.h"

#include "link/fields.h"
#include "settings/validation.h"
#include "support/settings_images.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {
namespace link = veltrano::link;
}

// GoogleTest looks up PrintTo in the namespace of the printed type, so defining it beside QString
// makes failed QString comparisons print the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using settings::Contents;
using settings::Image;
using settings::Layout;
using testsupport::modelOf;
using testsupport::realLookingImage;

constexpr Layout kLayouts[] = {Layout::TwentyInputs, Layout::EightInputs};

// The offsets at which two blocks differ.
std::vector<int> differences(const Image& a, const Image& b)
{
    // Scans all kImageBytes offsets. Comparing the result with an empty vector makes a failed
    // check print the offending offsets.
    std::vector<int> at;
    for (int n = 0; n < settings::kImageBytes; ++n) {
        if (a[std::size_t(n)] != b[std::size_t(n)])
            at.push_back(n);
    }
    return at;
}

Image readBackOf(const Contents& contents, const Image& read)
{
    const std::optional<Image> image = settings::readBack(contents, read);
    // A refused read back records a failure here but still returns a value-initialized Image, so
    // the caller's comparison runs and reports offsets instead of the test stopping.
    EXPECT_TRUE(image) << "read back refused";
    return image.value_or(Image{});
}

TEST(Population, FillsTheEditorFromATwentyInputBlock)
{
    const Contents c = settings::populate(realLookingImage(Layout::TwentyInputs), "VELTRANO-1C");
    EXPECT_EQ(c.layout, Layout::TwentyInputs);

    // A digital temperature sensor with both limits in use.
    const auto& in0 = c.inputs[0];
    EXPECT_EQ(in0.name.text, QStringLiteral("ΘΑΛΑΜΟΣ Α1"));
    EXPECT_EQ(in0.name.code, QStringLiteral("FF01803100"));
    EXPECT_EQ(in0.type, 0); // "VT1-TSx" is the first entry of a digital input
    EXPECT_EQ(in0.upper, QStringLiteral("8.0"));
    EXPECT_EQ(in0.lower, QStringLiteral("2.0"));
    EXPECT_EQ(in0.contactState, 2);
    EXPECT_EQ(in0.loggingRate, QStringLiteral("5"));
    EXPECT_EQ(in0.delay, QStringLiteral("30"));
    EXPECT_EQ(in0.deviation, QStringLiteral("0.0"));
    EXPECT_EQ(in0.hysteresis, QStringLiteral("0.5"));
    EXPECT_TRUE(in0.active && in0.logInside && in0.logOutside && in0.messages);

    // A door contact that alarms when open: type byte 3 is list position 1.
    const auto& in1 = c.inputs[1];
    // For digital inputs the list position and the stored code differ: position 1 is code 3, and
    // the fallback test below writes position 0 as code 2.
    EXPECT_EQ(in1.type, 1);
    EXPECT_EQ(settings::typeCode(c, 1), 3);
    EXPECT_EQ(in1.contactState, settings::kAlarmWhenOpen);
    EXPECT_EQ(in1.upper, QStringLiteral("100.0"));
    EXPECT_EQ(in1.lower, QString());
    EXPECT_EQ(in1.deviation, QStringLiteral("-1.5"));
    EXPECT_EQ(in1.hysteresis, QStringLiteral("0.75"));
    EXPECT_FALSE(in1.messages);
    EXPECT_EQ(c.inputs[2].contactState, settings::kAlarmWhenClosed);
    EXPECT_FALSE(c.inputs[2].logOutside);
    EXPECT_FALSE(c.inputs[3].logInside);
    EXPECT_FALSE(c.inputs[3].active);

    // Analog inputs: the list position is the type code; readings from the scale.
    EXPECT_EQ(c.inputs[10].type, 0);
    EXPECT_EQ(c.inputs[10].reading4mA, QStringLiteral("0.0"));
    EXPECT_EQ(c.inputs[10].reading20mA, QStringLiteral("100.0"));
    EXPECT_EQ(c.inputs[10].upper, QStringLiteral("-18.0"));
    EXPECT_EQ(c.inputs[10].lower, QStringLiteral("-25.5"));
    EXPECT_EQ(c.inputs[11].type, 1);
    EXPECT_EQ(c.inputs[12].type, 5);
    EXPECT_EQ(c.inputs[12].lower, QString());
    EXPECT_EQ(c.inputs[12].reading4mA, QStringLiteral("-1.0"));
    EXPECT_EQ(c.inputs[12].reading20mA, QStringLiteral("15.0"));
    EXPECT_EQ(c.inputs[13].type, 2);
    EXPECT_EQ(c.inputs[14].type, 3);
    EXPECT_EQ(c.inputs[14].contactState, 0);

    EXPECT_TRUE(c.selector12V);
    EXPECT_TRUE(c.selectorEnabled);
    EXPECT_EQ(c.voltageNames[0].text, QStringLiteral("ΤΑΣΗ1"));
    EXPECT_EQ(c.voltageNames[2].code, QStringLiteral("928091863300"));
    EXPECT_EQ(c.monitoredVoltages, 2);
    EXPECT_EQ(c.interruptionDelay, QStringLiteral("30"));
    EXPECT_TRUE(c.mainsLogging);
    EXPECT_FALSE(c.mainsMessages);
    EXPECT_EQ(c.phones, (std::array<QString, 4>{"2101234567", "*31#6971234567", "", "p0030"}));
    EXPECT_EQ(c.rings, 3);
    // Sunday 08:00 to 20:00; its second period unset; Saturday's second 09:30 to 13:45.
    EXPECT_EQ(c.schedule[0], (settings::Period{9, 1, 21, 1}));
    EXPECT_EQ(c.schedule[1], (settings::Period{0, 0, 0, 0}));
    // A Period holds hour and minute each as the clock value plus one, so 09:30 to 13:45 becomes
    // 10, 31, 14, 46, and all zeros marks an unset period. Index 13 is the second period of the
    // seventh day, at two periods per day from Sunday.
    EXPECT_EQ(c.schedule[13], (settings::Period{10, 31, 14, 46}));
    EXPECT_EQ(c.systemNumber, QStringLiteral("17"));
    EXPECT_EQ(c.systemName.text, QStringLiteral("ΚΑΤΑΣΤΗΜΑ Δ"));
    EXPECT_EQ(c.entryCode, (std::array<QString, 2>{"4321", "4321"}));
    EXPECT_EQ(c.securityCode, (std::array<QString, 2>{"20061975", "20061975"}));
    // An unchanged population must pass every rule, or the editor could not accept its own
    // starting state.
    EXPECT_EQ(settings::validate(c), std::nullopt);
}

TEST(Population, EightInputUnitLeavesTheRowsItLacksAsDesigned)
{
    const Contents c = settings::populate(realLookingImage(Layout::EightInputs), "VELTRANO-2D");
    EXPECT_EQ(c.layout, Layout::EightInputs);
    EXPECT_EQ(c.inputs[4].type, 0); // inputs 5..8 are analog
    EXPECT_EQ(c.inputs[4].reading20mA, QStringLiteral("100.0"));
    EXPECT_EQ(c.inputs[7].name.text, QStringLiteral("ΞΗΡΗ Θ8"));
    // Rows 8 to 19 have no place in this layout and stay equal to a default InputContents.
    for (int i = 8; i < settings::kMaxInputs; ++i)
        EXPECT_EQ(c.inputs[std::size_t(i)], settings::InputContents{}) << i;
    EXPECT_EQ(c.voltageNames[0].text, QStringLiteral("ΤΑΣΗ1"));
    EXPECT_EQ(c.voltageNames[1], settings::Name{});
    EXPECT_EQ(c.monitoredVoltages, 1);
    EXPECT_FALSE(c.selectorEnabled);
    // Only positions 0 and 1 exist for this layout, so the stored count shows as position 1, the
    // last entry.
    EXPECT_EQ(settings::voltageEntries(c.layout).size(), 2);
    EXPECT_EQ(settings::validate(c), std::nullopt);
}

TEST(Population, SelectorIsFixedOnTheModelsWithoutIt)
{
    const Image image = realLookingImage(Layout::TwentyInputs);
    // Whether the selector is editable depends on the whole model name. 1E and 1F fix it, yet 1E2,
    // which starts with 1E, leaves it enabled, so a prefix match would fail here.
    for (const char* model : {"VELTRANO-1E", "VELTRANO-1F"})
        EXPECT_FALSE(settings::populate(image, model).selectorEnabled) << model;
    for (const char* model : {"VELTRANO-1", "VELTRANO-1D", "VELTRANO-1E2"})
        EXPECT_TRUE(settings::populate(image, model).selectorEnabled) << model;
}

TEST(Population, ReadBackOfAnUnchangedEditorGivesTheSameBlock)
{
    for (const Layout layout : kLayouts) {
        const Image read = realLookingImage(layout);
        const Image written = readBackOf(settings::populate(read, modelOf(layout)), read);
        EXPECT_EQ(differences(read, written), std::vector<int>{}) << modelOf(layout);
    }
}

TEST(Population, ReadBackChangesOnlyWhatTheEditorDoesNotCarry)
{
    for (const Layout layout : kLayouts) {
        const settings::LayoutMap& m = settings::mapOf(layout);
        Image read = realLookingImage(layout);
        // A stored upper limit whose bit is clear, bytes no field covers, bytes after
        // a name's terminator, a type byte with no entry in its list.
        const int record = m.inputRecord(3);
        // Clearing the in-use bit while storing 45.5 leaves a value the editor does not carry. The
        // written block holds 100.0 there, the value an empty upper box gets, and the bit stays
        // clear.
        read[std::size_t(record)] &= std::uint8_t(~(1 << settings::kUpperUsedBit));
        link::writeSingle(read, record + settings::kUpperField, 45.5);
        // primary[0].end is the first offset past the first primary range, a byte no field covers.
        // It comes back as zero, as does the block's last byte.
        const int unused = m.primary[0].end;
        read[std::size_t(unused)] = 0x11;
        read[settings::kImageBytes - 1] = 0x22;
        // This offset lies after the system name's terminator, so only the name text survives and
        // the byte returns as zero.
        read[std::size_t(m.systemName + 20)] = 0x33;
        // Code 9 has no entry in the digital type list, so the editor shows position 0 and
        // readBack writes that position's code, 2.
        read[std::size_t(m.typeCode(0))] = 9;
        // Both blocks are sealed after their edits, so whatever seal derives from the other bytes
        // is compared on equal terms.
        settings::seal(read, layout);

        const Image written = readBackOf(settings::populate(read, modelOf(layout)), read);
        Image expected = read;
        link::writeSingle(expected, record + settings::kUpperField, 100.0);
        expected[std::size_t(unused)] = 0;
        expected[settings::kImageBytes - 1] = 0;
        expected[std::size_t(m.systemName + 20)] = 0;
        expected[std::size_t(m.typeCode(0))] = 2;
        settings::seal(expected, layout);
        EXPECT_EQ(differences(expected, written), std::vector<int>{}) << modelOf(layout);
        EXPECT_FALSE(link::testBit(written[std::size_t(record)], settings::kUpperUsedBit));
    }
}

TEST(Population, CarriedOverBytesComeFromTheBlockAsRead)
{
    for (const Layout layout : kLayouts) {
        const settings::LayoutMap& m = settings::mapOf(layout);
        const Image shown = realLookingImage(layout);
        Image read = shown;
        // Each carried-over byte gets its own value 0xC0 + n only in the block passed to readBack,
        // while populate sees the unchanged block. The written block must hold these values, which
        // shows they come from readBack's second argument.
        for (int n = 0; n < m.carriedOverCount; ++n)
            read[std::size_t(m.carriedOver[std::size_t(n)])] = std::uint8_t(0xC0 + n);
        const Image written = readBackOf(settings::populate(shown, modelOf(layout)), read);
        for (int n = 0; n < m.carriedOverCount; ++n)
            EXPECT_EQ(written[std::size_t(m.carriedOver[std::size_t(n)])], 0xC0 + n);
    }
}

TEST(Population, ListsKeepTheirFirstEntryForBytesTheyDoNotHold)
{
    using Shown = int (*)(const Contents&);
    // Each case stores one byte value at an offset and reads the resulting list position back
    // through position.
    struct Case {
        const char* what;
        Layout layout;
        int at;
        std::uint8_t value;
        Shown position;
    };
    const auto& twenty = settings::mapOf(Layout::TwentyInputs);
    const auto& eight = settings::mapOf(Layout::EightInputs);
    // The values lie just past an end of their lists: rings 1 and 16, hour 24, minute 60, and one
    // voltage count above each layout's last entry.
    const Case cases[] = {
        {"digital type 0", Layout::TwentyInputs, twenty.typeCode(1), 0,
         [](const Contents& c) { return c.inputs[1].type; }},
        {"analog type 6", Layout::TwentyInputs, twenty.typeCode(13), 6,
         [](const Contents& c) { return c.inputs[13].type; }},
        {"rings 1", Layout::TwentyInputs, twenty.rings, 1,
         [](const Contents& c) { return c.rings; }},
        {"rings 16", Layout::TwentyInputs, twenty.rings, 16,
         [](const Contents& c) { return c.rings; }},
        {"hour 24", Layout::TwentyInputs, twenty.scheduleRow(0), 24,
         [](const Contents& c) { return c.schedule[0].startHour; }},
        {"minute 60", Layout::EightInputs, eight.scheduleRow(0) + 3, 60,
         [](const Contents& c) { return c.schedule[0].endMinute; }},
        {"4 voltages", Layout::TwentyInputs, twenty.monitoredVoltages, 4,
         [](const Contents& c) { return c.monitoredVoltages; }},
        {"2 voltages on an 8-input unit", Layout::EightInputs, eight.monitoredVoltages, 2,
         [](const Contents& c) { return c.monitoredVoltages; }},
    };
    for (const Case& c : cases) {
        Image image = realLookingImage(c.layout);
        // The unaltered image must first give a non-zero position, or the later check for 0 would
        // prove nothing.
        ASSERT_NE(c.position(settings::populate(image, modelOf(c.layout))), 0) << c.what;
        image[std::size_t(c.at)] = c.value;
        EXPECT_EQ(c.position(settings::populate(image, modelOf(c.layout))), 0) << c.what;
    }
}

} // namespace
