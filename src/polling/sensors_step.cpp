#include "polling/sensors_step.h"

#include "link/models.h"
#include "polling/unit_replies.h"

#include <algorithm>

namespace polling {

namespace {

// Where the fields lie in the two forms of the sensor reply.
struct SensorLayout {
    int valueAt;
    int outOfBoundsAt;
    int firstEntryAt;
    int room; // event entries the reply has room for
    int countAt;
    int pointersAt;
};

constexpr int kEntrySize = 12;
// Within an entry.
constexpr int kEntryTypeAt = 0;
constexpr int kEntryValueAt = 1;
constexpr int kEntryWhenAt = 5;
constexpr int kEntryRecipientsAt = 11;
constexpr int kRecipientsMask = 15;

constexpr int kNotPoweredBitInputs = 20; // bytes 0, 1 and the low half of 2
constexpr int kMainsInputOfUpperHalf = 1;

SensorLayout layoutOf(link::Command command)
{
    if (command == link::Command::SensorState)
        return {0, 2, 4, 2, 28, 29};
    return {5, 9, 34, 3, 70, 88};
}

// Whether each sensor (number n at index n - 1) has lost its supply, as far as the
// unit's model tells: read from the unit, taken from the fault of mains input 1, or
// never. One flag per input of the model.
link::Result readNotPowered(VisitContext& context, std::vector<bool>& flags)
{
    const int inputs = link::sensorCount(context.unit.SyI_Model);
    flags.assign(static_cast<std::size_t>(inputs), false);
    switch (link::notPoweredBy(context.unit.SyI_Model)) {
    case link::NotPowered::Bits: {
        const Reply reply = exchange(context.line, link::Command::NotPoweredBits);
        if (!reply.ok())
            return reply.result;
        for (int i = 0; i < std::min(inputs, kNotPoweredBitInputs); ++i)
            flags[static_cast<std::size_t>(i)] = bitAt(reply.bytes(), 0, i);
        break;
    }
    case link::NotPowered::MainsFault:
        // The upper half of the inputs is fed from mains input 1.
        if (store::mainsFault(context.db, context.unit.SyI_Serialnumber, kMainsInputOfUpperHalf))
            std::fill(flags.begin() + inputs / 2, flags.end(), true);
        break;
    case link::NotPowered::Never:
        break;
    }
    return link::Result::Ok;
}

} // namespace

// A count beyond the room would read the count byte and what follows as entries.
std::vector<store::SensorEvent> sensorEvents(link::Bytes reply, link::Command command)
{
    const SensorLayout layout = layoutOf(command);
    const int count = std::min(byteAt(reply, layout.countAt), layout.room);
    std::vector<store::SensorEvent> events;
    for (int i = 0; i < count; ++i) {
        const int entry = layout.firstEntryAt + kEntrySize * i;
        events.push_back({byteAt(reply, entry + kEntryTypeAt),
                          tenthsAt(reply, entry + kEntryValueAt),
                          readEventWhen(reply, entry + kEntryWhenAt),
                          byteAt(reply, entry + kEntryRecipientsAt) & kRecipientsMask});
    }
    return events;
}

link::Result readSensors(VisitContext& context)
{
    const QString& serial = context.unit.SyI_Serialnumber;
    const std::vector<int> sensors = store::usedSensors(context.db, serial);
    if (sensors.empty())
        return link::Result::Ok;
    std::vector<bool> notPowered;
    if (const link::Result r = readNotPowered(context, notPowered); r != link::Result::Ok)
        return r;
    const link::Command command = link::sensorCommand(context.versionNumber);
    const SensorLayout layout = layoutOf(command);
    for (const int sensor : sensors) {
        const Reply reply =
            exchange(context.line, command, {static_cast<std::uint8_t>(sensor - 1)});
        if (!reply.ok())
            return reply.result;
        const link::Bytes bytes = reply.bytes();
        store::SensorCondition condition;
        condition.sensor = sensor;
        condition.value = tenthsAt(bytes, layout.valueAt);
        condition.outOfBounds = byteAt(bytes, layout.outOfBoundsAt);
        condition.notPowered = sensor >= 1 && sensor <= static_cast<int>(notPowered.size())
                               && notPowered[static_cast<std::size_t>(sensor - 1)];
        condition.records = readFilePointers(bytes, layout.pointersAt);
        store::Transaction transaction(context.db);
        store::mirrorSensorEvents(context.db, serial, sensor, sensorEvents(bytes, command));
        store::writeSensorCondition(context.db, serial, condition);
        transaction.commit();
    }
    return link::Result::Ok;
}

} // namespace polling
