#include "link/memory_pages.h"

#include "link/geometry.h"

namespace veltrano::link {

namespace {

struct BlockLayout {
    int stamp;       // start time (5 bytes) and summer-time flag
    int interval;    // minutes, 16-bit
    int firstSample; // 2-byte samples from here to the end of the block's data
};
constexpr BlockLayout kFirstOfPage{5, 11, 13};
constexpr BlockLayout kOrdinary{1, 7, 9};
constexpr std::uint8_t kEmptySample = 255;

constexpr std::uint8_t kEmptyEntry = 255;
constexpr int kEntryValueAt = 1; // a sensor's reading; a unit's event: its condition byte
constexpr int kEntryStampAt = 3;
constexpr int kUnitEventBit = 6;
constexpr int kConditionBit = 5;
constexpr std::uint8_t kSensorMask = 31;

} // namespace

RecordsBlock recordsBlockAt(Bytes half, int block, bool firstOfPage)
{
    const int base = block * kBlockBytes;
    const BlockLayout& layout = firstOfPage ? kFirstOfPage : kOrdinary;
    RecordsBlock b;
    b.start = readStampWithFlag(half, base + layout.stamp);
    b.interval = readWord(half, base + layout.interval);
    for (int at = base + layout.firstSample; at + kSampleBytes <= base + kBlockDataBytes;
         at += kSampleBytes)
        b.samples.push_back({at, readByte(half, at) == kEmptySample, readTenths(half, at)});
    return b;
}

// Source byte: bit 6 set and bit 5 clear is an event of the unit, whose condition is
// the next byte; anything else is an event of sensor (bits 0..4) + 1 with its value,
// in condition 1 when bit 5 is set.
EventEntry eventEntryAt(Bytes half, int at)
{
    const auto source = static_cast<std::uint8_t>(readByte(half, at));
    EventEntry e;
    e.empty = source == kEmptyEntry;
    e.at = readStampWithFlag(half, at + kEntryStampAt).stamp;
    if (testBit(source, kUnitEventBit) && !testBit(source, kConditionBit)) {
        e.ofUnit = true;
        e.condition = readByte(half, at + kEntryValueAt);
        return e;
    }
    e.sensor = (source & kSensorMask) + 1;
    e.condition = testBit(source, kConditionBit) ? 1 : 0;
    e.value = readTenths(half, at + kEntryValueAt);
    return e;
}

} // namespace veltrano::link
