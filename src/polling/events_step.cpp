#include "polling/events_step.h"

#include "link/memory_pages.h"
#include "link/models.h"
#include "link/unit_commands.h"

#include <algorithm>

namespace polling {

namespace {

int typeOf(const std::vector<store::SensorType>& types, int sensor)
{
    const auto it = std::find_if(types.begin(), types.end(), [sensor](const store::SensorType& t) {
        return t.sensor == sensor;
    });
    return it == types.end() ? 0 : it->type;
}

store::EventRow rowOf(const link::EventEntry& entry, const std::vector<store::SensorType>& types)
{
    store::EventRow row;
    row.at = entry.at;
    row.condition = entry.condition;
    if (entry.ofUnit) {
        row.source = kUnitEventSource;
        return row;
    }
    row.source = entry.sensor;
    row.value = entry.value;
    row.sensorType = typeOf(types, entry.sensor);
    return row;
}

link::Result firstEventPage(link::SerialLine& line, int& firstPage)
{
    const link::Reply<link::FilePointers> pointers = link::readEventFilePointers(line);
    if (pointers.ok())
        firstPage = pointers.value.firstPage;
    return pointers.result;
}

} // namespace

std::vector<store::EventRow> eventsOf(const TakenHalf& half,
                                      const std::vector<store::SensorType>& types)
{
    const link::Bytes bytes(half.bytes);
    std::vector<store::EventRow> rows;
    for (const int block : half.goodBlocks()) {
        for (const int offset : link::kEventEntryOffsets) {
            const int at = block * link::kBlockBytes + offset;
            if (!half.isNew(at, link::kEventEntryBytes))
                continue;
            const link::EventEntry entry = link::eventEntryAt(bytes, at);
            if (!entry.empty)
                rows.push_back(rowOf(entry, types));
        }
    }
    return rows;
}

link::Result eventLogStep(VisitContext& context)
{
    if (context.facts.downloadsBlocked || !link::hasEventFile(context.versionNumber))
        return link::Result::Ok;
    const QString& serial = context.unit.serialNumber;
    if (!context.facts.eventFile)
        return link::Result::Ok;
    const store::FileCursor& cursor = context.onRecord.eventCursor;
    const PagedFile file{
        link::kEventRingPages, link::kEventFileSelector, *context.facts.eventFile, cursor.page,
        [&context](int& firstPage) { return firstEventPage(context.line, firstPage); }};
    const HalfPageResult read = readHalfPage(context.line, file);
    if (read.result != link::Result::Ok || !read.taken)
        return read.result;

    // Sensors beyond the model's inputs have no type.
    std::vector<store::SensorType> types = context.onRecord.sensorTypes;
    const int inputs = link::sensorCount(context.unit.model);
    std::erase_if(types, [inputs](const store::SensorType& t) { return t.sensor > inputs; });

    std::vector<store::EventRow> rows = eventsOf(*read.taken, types);
    std::int64_t number = cursor.lastNumber;
    for (store::EventRow& row : rows)
        row.number = ++number;
    store::storeEvents(context.db, serial, rows, {cursorAfter(read.taken->plan), number});
    context.counts.events += static_cast<int>(rows.size());
    // Readers see the commit at once (WAL); the log is checkpointed once per visit.
    yieldToEvents();
    return link::Result::Ok;
}

} // namespace polling
