#include "polling/visit.h"

#include "schedule/engine.h"

#include <QCoreApplication>

namespace polling {

const std::vector<VisitStep>& visitSteps()
{
    static const std::vector<VisitStep> steps;
    return steps;
}

int statusOfFailure(link::Result result)
{
    return result == link::Result::UnitProgramming ? kProgramming : kNotAnswering;
}

int runVisit(VisitContext& context, const std::vector<VisitStep>& steps)
{
    for (const VisitStep& step : steps) {
        const link::Result result = step.run(context);
        if (result != link::Result::Ok && step.failureEndsVisit)
            return statusOfFailure(result);
    }
    return kOnline;
}

QString onlineWord(int status)
{
    switch (status) {
    case kNotAnswering:
        return schedule::text::kOffline;
    case kOnline:
        return schedule::text::kOnline;
    default:
        return schedule::text::kProgramming;
    }
}

void letReadersSee(store::Database& db, bool compactionOK)
{
    if (!compactionOK)
        return;
    store::Statement checkpoint = db.prepare("PRAGMA wal_checkpoint(PASSIVE)");
    while (checkpoint.step()) {
    }
}

void yieldToEvents()
{
    QCoreApplication::processEvents();
}

} // namespace polling
