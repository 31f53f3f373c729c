#include "polling/visit.h"

#include "polling/events_step.h"
#include "polling/mains_step.h"
#include "polling/records_step.h"
#include "polling/requests_step.h"
#include "polling/sensors_step.h"
#include "polling/status_step.h"

#include <QCoreApplication>
#include <algorithm>

namespace polling {

const link::FilePointers* VisitFacts::recordsFile(int sensor) const
{
    const auto it = std::ranges::find(records, sensor, &Records::sensor);
    return it == records.end() ? nullptr : &it->file;
}

bool VisitFacts::mainsFailed(int input) const
{
    return std::ranges::find(failedMainsInputs, input) != failedMainsInputs.end();
}

const std::vector<VisitStep>& visitSteps()
{
    static const std::vector<VisitStep> steps = {
        {QStringLiteral("terminal requests"), serveTerminalRequests, false},
        {QStringLiteral("status"), readStatus},
        {QStringLiteral("mains"), readMains},
        {QStringLiteral("sensors"), readSensors},
        {QStringLiteral("records"), recordsStep},
        {QStringLiteral("event log"), eventLogStep},
    };
    return steps;
}

face::Online statusOfFailure(link::Result result)
{
    return result == link::Result::UnitProgramming ? face::Online::Programming : face::Online::No;
}

face::Online runVisit(VisitContext& context, const std::vector<VisitStep>& steps)
{
    for (const VisitStep& step : steps) {
        const link::Result result = step.run(context);
        if (result != link::Result::Ok && step.failureEndsVisit)
            return statusOfFailure(result);
    }
    return face::Online::Yes;
}

void yieldToEvents()
{
    QCoreApplication::processEvents();
}

} // namespace polling
