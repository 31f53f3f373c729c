#include "polling/records_step.h"

#include "link/memory_pages.h"
#include "link/unit_commands.h"
#include "polling/new_data.h"
#include "polling/sample_times.h"

#include <algorithm>
#include <optional>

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

// The next half page of one sensor's file, with the cursor it leaves.
struct HalfPageRows {
    const store::RecordsFile* sensor = nullptr;
    std::vector<store::RecordRow> rows;
    store::FileCursor cursor;
};

// Reads the next half page of one sensor's file into `taken`; Ok and nothing taken
// when nothing is new.
link::Result readRecords(VisitContext& context, const store::RecordsFile& sensor,
                         const link::FilePointers& unit, std::optional<HalfPageRows>& taken)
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
    taken = HalfPageRows{&sensor, std::move(rows), {cursorAfter(read.taken->plan), last}};
    return link::Result::Ok;
}

void storeHalfPage(VisitContext& context, const HalfPageRows& half)
{
    store::storeRecords(context.db, context.unit.serialNumber, half.sensor->sensor,
                        half.sensor->sensorType, half.rows, half.cursor);
}

// Every half page read in the visit, each with its cursor, in one transaction: on a
// database across a network one round trip for them all. When the database refuses
// it, each half page goes in a transaction of its own, so that one it refuses does not
// hold back the others; the first refusal is thrown after them.
void storeHalfPages(VisitContext& context, const std::vector<HalfPageRows>& halves)
{
    if (halves.empty())
        return;
    const auto count = [&context](const HalfPageRows& half) {
        context.counts.records += static_cast<int>(half.rows.size());
    };
    try {
        store::Transaction transaction(context.db, store::Batching::On);
        for (const HalfPageRows& half : halves)
            storeHalfPage(context, half);
        transaction.commit();
        std::ranges::for_each(halves, count);
        return;
    } catch (const store::ConnectionLostError&) {
        throw;
    } catch (const store::StoreError&) {
        if (halves.size() == 1)
            throw;
    }
    std::optional<store::StoreError> refused;
    for (const HalfPageRows& half : halves) {
        try {
            storeHalfPage(context, half);
            count(half);
        } catch (const store::ConnectionLostError&) {
            throw;
        } catch (const store::StoreError& e) {
            if (!refused)
                refused = e;
        }
    }
    if (refused)
        throw *refused;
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
    const std::vector<store::RecordsFile>& sensors = context.onRecord.recordsFiles;
    std::vector<HalfPageRows> halves;
    link::Result result = link::Result::Ok;
    for (const store::RecordsFile& sensor : sensors) {
        const link::FilePointers* unit = context.facts.recordsFile(sensor.sensor);
        if (!unit)
            continue;
        std::optional<HalfPageRows> taken;
        result = readRecords(context, sensor, *unit, taken);
        if (result != link::Result::Ok)
            break;
        const PagePosition cursor = taken ? taken->cursor.page : sensor.cursor.page;
        if (taken)
            halves.push_back(std::move(*taken));
        if (hasNewData(cursor, unit->last))
            context.facts.recordsPending = true;
        yieldToEvents();
    }
    // What was read before a sensor that failed is stored all the same.
    storeHalfPages(context, halves);
    return result;
}

} // namespace polling
