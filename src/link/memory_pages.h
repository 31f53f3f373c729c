#pragma once
// What a half page of a unit's paged files holds (see geometry.h for the pages,
// halves and blocks): the blocks of samples of a records file and the entries of the
// event file.

#include "link/namespace.h"

#include "link/fields.h"

#include <QDateTime>
#include <array>
#include <cstdint>
#include <vector>

namespace veltrano::link {

// ---- records file

inline constexpr int kSampleBytes = 2;

// A block of samples: the time of its first sample with the summer-time flag at that
// time, the minutes between samples, and every sample place of the block in order.
struct RecordsBlock {
    StampWithFlag start;
    int interval = 0;
    struct Sample {
        int at = 0;         // offset in the half page
        bool empty = false; // nothing recorded there
        float value = 0.0f;
    };
    std::vector<Sample> samples;
};

// Block 0..5 of a half page; the first block of a page also carries the page's serial
// number, and its samples begin later.
[[nodiscard]] RecordsBlock recordsBlockAt(Bytes half, int block, bool firstOfPage);

// ---- event file

// Offsets of the entries within an event block (after a 7-byte header).
inline constexpr std::array<int, 4> kEventEntryOffsets = {7, 16, 25, 34};
inline constexpr int kEventEntryBytes = 9;

struct EventEntry {
    bool empty = false;  // nothing recorded there
    bool ofUnit = false; // an event of the unit itself, not of a sensor
    int sensor = 0;      // 1..32, for a sensor's event
    int condition = 0;
    float value = 0.0f; // a sensor's reading
    QDateTime at;
};

// The entry at offset `at` of a half page.
[[nodiscard]] EventEntry eventEntryAt(Bytes half, int at);

} // namespace veltrano::link
