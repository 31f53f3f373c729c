#include "settings/layout.h"

#include "link/fields.h"
#include "link/models.h"

#include <algorithm>

namespace {
namespace link = veltrano::link;
}

namespace settings {

namespace {

constexpr LayoutMap kTwentyInputs{
    .inputs = 20,
    .digitalInputs = 10,
    .voltages = 3,
    .sum = 607,
    .primary = {Area{611, 1214, 4}, Area{1216, 1904, 1904}},
    .selector = 611,
    .mainsByte = 612,
    .interruptionDelay = 613,
    .monitoredVoltages = 615,
    .schedule = 617,
    .carriedOver = {616, 673},
    .carriedOverCount = 2,
    .rings = 674,
    .systemNumber = 675,
    .securityCode = 676,
    .entryCode = 685,
    .scaleRecords = 694,
    .digitalTypes = 784,
    .inputRecords = 794,
    .phones = 1216,
    .pointNames = 1304,
    .voltageNames = 1804,
    .systemName = 1879,
};

constexpr LayoutMap kEightInputs{
    .inputs = 8,
    .digitalInputs = 4,
    .voltages = 1,
    .sum = 293,
    .primary = {Area{297, 586, 4}, Area{588, 926, 926}},
    .selector = -1,
    .mainsByte = 297,
    .interruptionDelay = 298,
    .monitoredVoltages = 300,
    .schedule = 301,
    .carriedOver = {357, -1},
    .carriedOverCount = 1,
    .rings = 358,
    .systemNumber = 359,
    .securityCode = 360,
    .entryCode = 369,
    .scaleRecords = 378,
    .digitalTypes = 414,
    .inputRecords = 418,
    .phones = 588,
    .pointNames = 676,
    .voltageNames = 876,
    .systemName = 901,
};

// Each field of a layout ends where the next begins: a slip in the table above
// fails the build.
constexpr bool tiled(const LayoutMap& m)
{
    const Area& a = m.primary[0];
    const Area& b = m.primary[1];
    return a.mirror + (a.end - a.from) == m.sum && m.sum + 4 == a.from
           && (m.selector < 0 ? a.from : m.selector + 1) == m.mainsByte
           && m.mainsByte + 1 == m.interruptionDelay
           && m.interruptionDelay + 2 == m.monitoredVoltages
           && m.monitoredVoltages + m.carriedOverCount == m.schedule
           && m.carriedOver[m.carriedOverCount - 1] == m.scheduleRow(kScheduleRows)
           && m.scheduleRow(kScheduleRows) + 1 == m.rings && m.rings + 1 == m.systemNumber
           && m.systemNumber + 1 == m.securityCode && m.securityCode + kCodeBytes == m.entryCode
           && m.entryCode + kCodeBytes == m.scaleRecords
           && m.scaleRecord(m.inputs) == m.digitalTypes
           && m.digitalTypes + m.digitalInputs == m.inputRecords && m.inputRecord(m.inputs) == a.end
           && a.end + 2 == b.from && b.from == m.phones && m.phone(kPhones) == m.pointNames
           && m.pointName(m.inputs) == m.voltageNames && m.voltageName(m.voltages) == m.systemName
           && m.systemName + kNameBytes == b.end && b.mirror == b.end
           && b.mirror + (b.end - b.from) <= kImageBytes;
}
static_assert(tiled(kTwentyInputs) && tiled(kEightInputs));

} // namespace

Layout layoutOf(const QString& model)
{
    return link::isFamily1(model) ? Layout::TwentyInputs : Layout::EightInputs;
}

const LayoutMap& mapOf(Layout layout)
{
    return layout == Layout::TwentyInputs ? kTwentyInputs : kEightInputs;
}

std::uint32_t imageSum(const Image& image, Layout layout)
{
    std::uint32_t sum = 0;
    for (const Area& area : mapOf(layout).primary) {
        for (int at = area.from; at < area.end; ++at)
            sum += image[static_cast<std::size_t>(at)];
    }
    return sum;
}

void seal(Image& image, Layout layout)
{
    const LayoutMap& m = mapOf(layout);
    for (const Area& area : m.primary)
        std::copy(image.begin() + area.from, image.begin() + area.end, image.begin() + area.mirror);
    const std::uint32_t sum = imageSum(image, layout);
    link::writeLong(image, m.sum, sum);
    link::writeLong(image, 0, sum);
}

} // namespace settings
