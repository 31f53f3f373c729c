#include "polling/records_step.h"

#include "link/memory_pages.h"
#include "link/unit_commands.h"
#include "polling/new_data.h"
#include "polling/sample_times.h"

namespace polling {

namespace {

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
    store::storeRecords(context.db, context.unit.serialNumber, sensor.sensor, sensor.sensorType,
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
        const link::RecordsBlock b =
            link::recordsBlockAt(bytes, block, half.plan.offset == 0 && block == 0);
        SampleTime time{b.start.stamp, b.start.flag};
        for (std::size_t i = 0; i < b.samples.size(); ++i) {
            if (i > 0)
                time = nextSample(time, b.interval);
            const link::RecordsBlock::Sample& sample = b.samples[i];
            if (half.isNew(sample.at, link::kSampleBytes) && !sample.empty)
                rows.push_back({time.at, sample.value, 0});
        }
    }
    return rows;
}

link::Result recordsStep(VisitContext& context)
{
    if (context.facts.downloadsBlocked)
        return link::Result::Ok;
    for (const store::RecordsFile& sensor :
         store::recordsFiles(context.db, context.unit.serialNumber)) {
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
