#include "polling/records_step.h"

#include "link/fields.h"
#include "link/unit_commands.h"
#include "polling/new_data.h"
#include "polling/sample_times.h"

namespace polling {

namespace {

// A block of samples; the first block of a page also carries the page serial number.
struct BlockLayout {
    int stamp;       // start time (5 bytes) and summer-time flag
    int interval;    // minutes, 16-bit
    int firstSample; // 2-byte samples from here to the end of the block's data
};
constexpr BlockLayout kFirstOfPage{5, 11, 13};
constexpr BlockLayout kOrdinary{1, 7, 9};
constexpr int kSampleBytes = 2;
constexpr std::uint8_t kEmptySample = 255;

// The oldest page of the file is asked with SensorSettingsAndState whatever the
// version: the state command of newer units does not serve for it here.
link::Result firstRecordsPage(link::SerialLine& line, int sensor, int& firstPage)
{
    const link::Reply<link::SensorSettingsAndState> reply =
        link::readSensorSettingsAndState(line, sensor);
    if (reply.ok())
        firstPage = reply.value.state.records.firstPage;
    return reply.result;
}

// Copies the next half page of one sensor's file; Ok when nothing is new. `cursor`
// becomes the cursor stored with it.
link::Result copyRecords(VisitContext& context, const store::RecordsFile& sensor,
                         const link::FilePointers& unit, PagePosition& cursor)
{
    const int number = sensor.sensor;
    const PagedFile file{link::kRecordsRingPages, link::recordsFileSelector(number), unit,
                         sensor.cursor.page, [&context, number](int& firstPage) {
                             return firstRecordsPage(context.line, number, firstPage);
                         }};
    const HalfPageResult read = readHalfPage(context.line, file);
    if (read.result != link::Result::Ok || !read.taken)
        return read.result;
    std::vector<store::RecordRow> rows = recordsOf(*read.taken);
    std::int64_t last = sensor.cursor.lastNumber;
    for (store::RecordRow& row : rows)
        row.number = ++last;
    cursor = cursorAfter(read.taken->plan);
    store::storeRecords(context.db, context.unit.SyI_Serialnumber, sensor.sensor, sensor.sensorType,
                        rows, {cursor, last});
    context.counts.records += static_cast<int>(rows.size());
    // Readers see the commit at once (WAL); the log is checkpointed once per visit.
    yieldToEvents();
    return link::Result::Ok;
}

} // namespace

std::vector<store::RecordRow> recordsOf(const TakenHalf& half)
{
    const link::Bytes bytes(half.bytes);
    std::vector<store::RecordRow> rows;
    for (const int block : half.goodBlocks()) {
        const int base = block * link::kBlockBytes;
        const BlockLayout& layout = half.plan.offset == 0 && block == 0 ? kFirstOfPage : kOrdinary;
        const link::StampWithFlag start = link::readStampWithFlag(bytes, base + layout.stamp);
        const int interval = link::readWord(bytes, base + layout.interval);
        SampleTime time{start.stamp, start.flag};
        for (int at = base + layout.firstSample; at + kSampleBytes <= base + link::kBlockDataBytes;
             at += kSampleBytes) {
            if (at > base + layout.firstSample)
                time = nextSample(time, interval);
            if (half.isNew(at, kSampleBytes)
                && half.bytes[static_cast<std::size_t>(at)] != kEmptySample)
                rows.push_back({time.at, link::readTenths(bytes, at), 0});
        }
    }
    return rows;
}

link::Result recordsStep(VisitContext& context)
{
    if (context.facts.downloadsBlocked)
        return link::Result::Ok;
    for (const store::RecordsFile& sensor :
         store::recordsFiles(context.db, context.unit.SyI_Serialnumber)) {
        const link::FilePointers* unit = context.facts.recordsFile(sensor.sensor);
        if (!unit)
            continue;
        PagePosition cursor = sensor.cursor.page;
        if (const link::Result r = copyRecords(context, sensor, *unit, cursor);
            r != link::Result::Ok)
            return r;
        if (hasNewData(cursor, unit->last))
            context.facts.recordsPending = true;
    }
    return link::Result::Ok;
}

} // namespace polling
