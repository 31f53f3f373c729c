#include "polling/status_step.h"

#include "link/models.h"
#include "link/unit_commands.h"
#include "store/live_state.h"

namespace polling {

namespace {

std::vector<store::UnitFault> faultsOf(const link::UnitStatus& status)
{
    std::vector<store::UnitFault> faults;
    for (const int f : status.systemFaults)
        faults.push_back({store::FaultType::System, f});
    for (const int sensor : status.sensorFaults)
        faults.push_back({store::FaultType::Sensor, sensor});
    return faults;
}

} // namespace

link::Result readStatus(VisitContext& context)
{
    const QString& serial = context.unit.serialNumber;
    const link::Reply<link::UnitStatus> status =
        link::readStatus(context.line, context.unit.model, context.versionNumber);
    if (!status.ok())
        return status.result;
    const link::UnitStatus& unit = status.value;

    store::mirrorFaults(context.db, serial, faultsOf(unit));
    if (unit.downloadsBlocked())
        context.facts.downloadsBlocked = true;

    store::SystemCondition condition;
    condition.alarmCondition = unit.alarmCondition;
    condition.relayBCondition = unit.relayBCondition;
    condition.inCall = unit.inCall;
    if (!unit.clockNotSet())
        condition.rtc = unit.clock;

    // The condition is stored even when the pointers cannot be read; the visit ends then.
    link::Result result = link::Result::Ok;
    if (link::hasEventFile(context.versionNumber)) {
        const link::Reply<link::FilePointers> pointers = link::readEventFilePointers(context.line);
        result = pointers.result;
        if (pointers.ok()) {
            condition.eventsFile = pointers.value;
            context.facts.eventFile = pointers.value;
        }
    }
    store::writeSystemCondition(context.db, serial, condition);
    return result;
}

} // namespace polling
