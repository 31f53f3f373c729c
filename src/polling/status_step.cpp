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

    if (unit.downloadsBlocked())
        context.facts.downloadsBlocked = true;

    store::SystemCondition condition;
    condition.alarmCondition = unit.alarmCondition;
    condition.relayBCondition = unit.relayBCondition;
    condition.inCall = unit.inCall;
    if (!unit.clockNotSet())
        condition.rtc = unit.clock;

    // The faults and the condition are stored even when the pointers cannot be read; the
    // visit ends then. One transaction: a single round trip to a database across a network.
    link::Result result = link::Result::Ok;
    if (link::hasEventFile(context.versionNumber)) {
        const link::Reply<link::FilePointers> pointers = link::readEventFilePointers(context.line);
        result = pointers.result;
        if (pointers.ok()) {
            condition.eventsFile = pointers.value;
            context.facts.eventFile = pointers.value;
        }
    }
    store::Transaction transaction(context.db, store::Batching::On);
    store::mirrorFaults(context.db, serial, faultsOf(unit));
    store::writeSystemCondition(context.db, serial, condition);
    transaction.commit();
    return result;
}

} // namespace polling
