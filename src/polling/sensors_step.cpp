#include "polling/sensors_step.h"

#include "link/models.h"
#include "link/unit_commands.h"
#include "store/live_state.h"

#include <algorithm>

namespace polling {

namespace {

constexpr int kMainsInputOfUpperHalf = 1;

// Whether each sensor (number n at index n - 1) has lost its supply, as far as the
// unit's model tells: read from the unit, taken from the fault of mains input 1 as
// the mains step found it, or never. One flag per input of the model.
link::Result readNotPowered(VisitContext& context, std::vector<bool>& flags)
{
    const int inputs = link::sensorCount(context.unit.model);
    flags.assign(static_cast<std::size_t>(inputs), false);
    switch (link::notPoweredBy(context.unit.model)) {
    case link::NotPowered::Bits: {
        const link::Reply<std::vector<bool>> bits = link::readNotPoweredBits(context.line);
        if (!bits.ok())
            return bits.result;
        std::copy_n(bits.value.begin(), std::min<std::size_t>(flags.size(), bits.value.size()),
                    flags.begin());
        break;
    }
    case link::NotPowered::MainsFault:
        // The upper half of the inputs is fed from mains input 1.
        if (context.facts.mainsFailed(kMainsInputOfUpperHalf))
            std::fill(flags.begin() + inputs / 2, flags.end(), true);
        break;
    case link::NotPowered::Never:
        break;
    }
    return link::Result::Ok;
}

} // namespace

link::Result readSensors(VisitContext& context)
{
    const QString& serial = context.unit.serialNumber;
    const std::vector<int> sensors = context.onRecord.sensorsInUse();
    if (sensors.empty())
        return link::Result::Ok;
    std::vector<bool> notPowered;
    if (const link::Result r = readNotPowered(context, notPowered); r != link::Result::Ok)
        return r;
    link::Result result = link::Result::Ok;
    std::vector<store::SensorCondition> conditions;
    std::vector<link::SensorState> states;
    for (const int sensor : sensors) {
        link::Reply<link::SensorState> reply =
            link::readSensorState(context.line, context.versionNumber, sensor);
        if (!reply.ok()) {
            result = reply.result;
            break;
        }
        const link::SensorState& state = reply.value;
        store::SensorCondition& condition = conditions.emplace_back();
        condition.sensor = sensor;
        condition.value = state.value;
        condition.outOfBounds = state.outOfBounds;
        condition.notPowered = sensor >= 1 && sensor <= static_cast<int>(notPowered.size())
                               && notPowered[static_cast<std::size_t>(sensor - 1)];
        condition.records = state.records;
        context.facts.records.push_back({sensor, state.records});
        states.push_back(std::move(reply.value));
    }
    // The sensors read before one that did not answer are stored all the same. All in one
    // transaction: a single round trip to a database across a network, however many.
    if (!conditions.empty()) {
        store::Transaction transaction(context.db, store::Batching::On);
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            store::mirrorSensorEvents(context.db, serial, conditions[i].sensor, states[i].events);
            store::writeSensorCondition(context.db, serial, conditions[i]);
        }
        transaction.commit();
    }
    return result;
}

} // namespace polling
