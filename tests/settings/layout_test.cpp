/*
 * Checks the unit-settings block layouts: which layout a model text selects, that sealing writes
 * the same mirrors and sums as the simulator and passes its consistency check, and which byte
 * ranges the sum counts. Sealing and summing are tested on a patterned image in which no byte is
 * zero, so that each change made below shows up in the sum.
 */
#include "settings/layout.h"

#include "link/fields.h"
#include "sim/settings_block.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using settings::Image;
using settings::Layout;

// Both layouts, so that every check runs once for each.
constexpr Layout kLayouts[] = {Layout::TwentyInputs, Layout::EightInputs};

sim::SettingsLayout simLayout(Layout layout)
{
    return layout == Layout::TwentyInputs ? sim::SettingsLayout::TwentyInputs
                                          : sim::SettingsLayout::EightInputs;
}

// Every byte different, none zero.
Image patterned()
{
    // Values run from 1 to 251, so no byte is zero, and adding 3 stays within 254 without
    // wrapping.
    Image image{};
    for (std::size_t at = 0; at < image.size(); ++at)
        image[at] = std::uint8_t(1 + (at * 7) % 251);
    return image;
}

TEST(SettingsLayout, ModelTextChoosesTheLayout)
{
    // Models starting "VELTRANO-1" get twenty inputs whatever their suffix; any other text, even
    // an empty one, gets eight.
    EXPECT_EQ(settings::layoutOf("VELTRANO-1"), Layout::TwentyInputs);
    EXPECT_EQ(settings::layoutOf("VELTRANO-1C"), Layout::TwentyInputs);
    EXPECT_EQ(settings::layoutOf("VELTRANO-2D"), Layout::EightInputs);
    EXPECT_EQ(settings::layoutOf("VELTRANO-2"), Layout::EightInputs);
    EXPECT_EQ(settings::layoutOf(""), Layout::EightInputs);
}

TEST(SettingsLayout, SealMirrorsAndSumsAsTheUnitChecks)
{
    for (const Layout layout : kLayouts) {
        Image ours = patterned();
        sim::SettingsImage theirs = ours;
        settings::seal(ours, layout);
        sim::sealSettings(theirs, simLayout(layout));
        EXPECT_EQ(ours, theirs);
        EXPECT_TRUE(sim::settingsConsistent(ours, simLayout(layout)));
        const auto& m = settings::mapOf(layout);
        // The sum is mirrored at offset 0 as well as at its own place in the map.
        EXPECT_EQ(link::readLong(ours, 0), link::readLong(ours, m.sum));
    }
}

TEST(SettingsLayout, SumCountsEachPrimaryByteOnceAndNothingElse)
{
    struct Case {
        Layout layout;
        std::vector<int> primary;
        std::vector<int> outside;
    };
    // With TwentyInputs the counted areas run 611 to 1213 and 1216 to 1903. The sum's and mirrors'
    // bytes, the gap at 1214 and 1215, and everything past the areas are outside them.
    const Case cases[] = {
        {Layout::TwentyInputs,
         {611, 616, 1213, 1216, 1903},
         {0, 4, 606, 607, 610, 1214, 1215, 1904, 2591, 2592, 4095}},
        {Layout::EightInputs,
         {297, 357, 585, 588, 925},
         {0, 4, 292, 293, 296, 586, 587, 926, 1263, 1264, 4095}},
    };
    for (const Case& c : cases) {
        const Image base = patterned();
        const std::uint32_t sum = settings::imageSum(base, c.layout);
        for (const int at : c.primary) {
            Image changed = base;
            // Since no byte wraps, a byte counted once must raise the sum by exactly 3.
            changed[std::size_t(at)] = std::uint8_t(changed[std::size_t(at)] + 3);
            EXPECT_EQ(settings::imageSum(changed, c.layout), sum + 3) << at;
        }
        for (const int at : c.outside) {
            Image changed = base;
            // Inverting the byte changes it for certain; an uncounted byte must leave the sum as
            // it was.
            changed[std::size_t(at)] ^= 0xFF;
            EXPECT_EQ(settings::imageSum(changed, c.layout), sum) << at;
        }
    }
}

TEST(SettingsLayout, SumOfAFullPrimaryAreaNeedsMoreThan16Bits)
{
    Image image;
    image.fill(0xFF);
    // The two counted areas hold 603 and 688 bytes, so 1291 × 255 = 329205, more than 16 bits can
    // hold.
    EXPECT_EQ(settings::imageSum(image, Layout::TwentyInputs), (603u + 688u) * 255u);
    settings::seal(image, Layout::TwentyInputs);
    // The sealed sum is read back from offset 607 as a long, keeping all of its bits.
    EXPECT_EQ(link::readLong(image, 607), (603 + 688) * 255);
}

} // namespace
