#include "polling/mains_step.h"

#include "link/unit_commands.h"
#include "store/live_state.h"

namespace polling {

link::Result readMains(VisitContext& context)
{
    const QString& serial = context.unit.serialNumber;
    const std::vector<int>& inputs = context.onRecord.mainsInUse;
    if (inputs.empty())
        return link::Result::Ok;
    const link::Reply<link::MainsState> reply =
        link::readMains(context.line, context.versionNumber);
    if (!reply.ok())
        return reply.result;
    const link::MainsState& mains = reply.value;

    std::vector<store::MainsCondition> conditions;
    for (const int input : inputs) {
        conditions.push_back({input, mains.failed(input), mains.powered(input)});
        if (mains.failed(input))
            context.facts.failedMainsInputs.push_back(input);
    }
    store::Transaction transaction(context.db, store::Batching::On);
    store::mirrorMainsEvents(context.db, serial, mains.events);
    store::writeMainsConditions(context.db, serial, conditions);
    transaction.commit();
    return link::Result::Ok;
}

} // namespace polling
