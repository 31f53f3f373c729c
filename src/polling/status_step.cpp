#include "polling/status_step.h"

#include "link/models.h"
#include "polling/unit_replies.h"

#include <algorithm>

namespace polling {

namespace {

// The status block.
constexpr int kCallByte = 0;
constexpr int kCallBit = 2;
constexpr int kSystemFaultsByte = 1; // bit n: system fault n, 0..7
constexpr int kFirstSensorFaultsByte = 2;
constexpr int kSensorFaultInputs = 20; // bytes 2, 3 and the low half of 4
constexpr int kSystemFault8Byte = 6;   // bit 0
constexpr int kSystemFault8 = 8;
constexpr int kAlarmByte = 7;
constexpr int kRelayBByte = 8;
constexpr int kClockAt = 9;

constexpr int kDownloadsBlockedFault = 2; // the unit's memory cannot be trusted now
constexpr int kClockNotSetFault = 4;

std::vector<store::UnitFault> faultsOf(link::Bytes status)
{
    using store::FaultType;
    std::vector<store::UnitFault> faults;
    for (int f = 0; f < kSystemFault8; ++f) {
        if (bitAt(status, kSystemFaultsByte, f))
            faults.push_back({FaultType::System, f});
    }
    if (bitAt(status, kSystemFault8Byte, 0))
        faults.push_back({FaultType::System, kSystemFault8});
    for (int sensor = 1; sensor <= kSensorFaultInputs; ++sensor) {
        if (bitAt(status, kFirstSensorFaultsByte, sensor - 1))
            faults.push_back({FaultType::Sensor, sensor});
    }
    return faults;
}

bool hasSystemFault(const std::vector<store::UnitFault>& faults, int number)
{
    return std::find(faults.begin(), faults.end(),
                     store::UnitFault{store::FaultType::System, number})
           != faults.end();
}

} // namespace

link::Result readStatus(VisitContext& context)
{
    const QString& serial = context.unit.SyI_Serialnumber;
    const Reply status =
        exchange(context.line, link::statusCommand(context.unit.SyI_Model, context.versionNumber));
    if (!status.ok())
        return status.result;
    const link::Bytes block = status.bytes();

    const std::vector<store::UnitFault> faults = faultsOf(block);
    store::mirrorFaults(context.db, serial, faults);
    if (hasSystemFault(faults, kDownloadsBlockedFault))
        context.downloadsBlocked = true;

    store::SystemCondition condition;
    condition.alarmCondition = byteAt(block, kAlarmByte);
    condition.relayBCondition = byteAt(block, kRelayBByte);
    condition.inCall = bitAt(block, kCallByte, kCallBit);
    if (!hasSystemFault(faults, kClockNotSetFault))
        condition.rtc = link::ReadStamp(block, kClockAt);

    // The condition is stored even when the pointers cannot be read; the visit ends then.
    link::Result result = link::Result::Ok;
    if (link::hasEventFile(context.versionNumber)) {
        const Reply pointers = exchange(context.line, link::Command::EventFilePointers);
        result = pointers.result;
        if (pointers.ok())
            condition.eventsFile = readFilePointers(pointers.bytes(), 0);
    }
    store::writeSystemCondition(context.db, serial, condition);
    return result;
}

} // namespace polling
