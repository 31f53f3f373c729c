#include "polling/events_step.h"

#include "link/fields.h"
#include "link/models.h"
#include "link/unit_commands.h"

#include <algorithm>

namespace polling {

namespace {

// An event block: a 7-byte header, then four 9-byte entries.
constexpr int kEntryOffsets[] = {7, 16, 25, 34};
constexpr int kEntryBytes = 9;
constexpr std::uint8_t kEmptyEntry = 255;

int typeOf(const std::vector<store::SensorType>& types, int sensor)
{
    const auto it = std::find_if(types.begin(), types.end(), [sensor](const store::SensorType& t) {
        return t.sensor == sensor;
    });
    return it == types.end() ? 0 : it->type;
}

// Source byte: bit 6 set and bit 5 clear is an event of the unit, whose condition is
// the next byte; anything else is an event of sensor (bits 0..4) + 1 with its value,
// in condition 1 when bit 5 is set.
store::EventRow entryAt(const HalfPageBytes& half, int at,
                        const std::vector<store::SensorType>& types)
{
    const link::Bytes bytes(half);
    const std::uint8_t source = half[static_cast<std::size_t>(at)];
    store::EventRow row;
    row.at = link::readStampWithFlag(bytes, at + 3).stamp;
    if (link::testBit(source, 6) && !link::testBit(source, 5)) {
        row.source = kUnitEventSource;
        row.condition = half[static_cast<std::size_t>(at + 1)];
        return row;
    }
    row.source = (source & 31) + 1;
    row.condition = link::testBit(source, 5) ? 1 : 0;
    row.value = link::readTenths(bytes, at + 1);
    row.sensorType = typeOf(types, row.source);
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
    std::vector<store::EventRow> rows;
    for (const int block : half.goodBlocks()) {
        for (const int offset : kEntryOffsets) {
            const int at = block * link::kBlockBytes + offset;
            if (half.isNew(at, kEntryBytes)
                && half.bytes[static_cast<std::size_t>(at)] != kEmptyEntry)
                rows.push_back(entryAt(half.bytes, at, types));
        }
    }
    return rows;
}

link::Result eventLogStep(VisitContext& context)
{
    if (context.facts.downloadsBlocked || !link::hasEventFile(context.versionNumber))
        return link::Result::Ok;
    const QString& serial = context.unit.SyI_Serialnumber;
    if (!context.facts.eventFile)
        return link::Result::Ok;
    const store::FileCursor cursor = store::eventCursor(context.db, serial);
    const PagedFile file{
        link::kEventRingPages, link::kEventFileSelector, *context.facts.eventFile, cursor.page,
        [&context](int& firstPage) { return firstEventPage(context.line, firstPage); }};
    const HalfPageResult read = readHalfPage(context.line, file);
    if (read.result != link::Result::Ok || !read.taken)
        return read.result;

    // Sensors beyond the model's inputs have no type.
    std::vector<store::SensorType> types = store::sensorTypes(context.db, serial);
    const int inputs = link::sensorCount(context.unit.SyI_Model);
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
