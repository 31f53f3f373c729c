#include "polling/mains_step.h"

#include "link/models.h"
#include "polling/unit_replies.h"

#include <algorithm>

namespace polling {

namespace {

// Where the fields lie in the two forms of the mains reply.
struct MainsLayout {
    bool hasCondition; // the older form has no condition bits
    int room;          // event entries the reply has room for
    int countAt;
};

constexpr int kConditionByte = 0; // bit n - 1: mains input n has voltage
constexpr int kFaultByte = 1;     // bit n - 1: mains input n failed
constexpr int kFirstEntryAt = 2;
constexpr int kEntrySize = 8;
// Within an entry.
constexpr int kEntryConditionAt = 0;
constexpr int kEntryWhenAt = 1;
constexpr int kEntryRecipientsAt = 7;
constexpr int kRecipientsMask = 15;

MainsLayout layoutOf(link::Command command)
{
    if (command == link::Command::Mains)
        return {true, 2, 18};
    return {false, 3, 26};
}

bool inputBit(link::Bytes reply, int byte, int input)
{
    return bitAt(reply, byte, input - 1);
}

} // namespace

// A count beyond the room would read the count byte and what follows as entries.
std::vector<store::MainsEvent> mainsEvents(link::Bytes reply, link::Command command)
{
    const MainsLayout layout = layoutOf(command);
    const int count = std::min(byteAt(reply, layout.countAt), layout.room);
    std::vector<store::MainsEvent> events;
    for (int i = 0; i < count; ++i) {
        const int entry = kFirstEntryAt + kEntrySize * i;
        events.push_back({byteAt(reply, entry + kEntryConditionAt),
                          readEventWhen(reply, entry + kEntryWhenAt),
                          byteAt(reply, entry + kEntryRecipientsAt) & kRecipientsMask});
    }
    return events;
}

link::Result readMains(VisitContext& context)
{
    const QString& serial = context.unit.SyI_Serialnumber;
    const std::vector<int> inputs = store::usedMainsInputs(context.db, serial);
    if (inputs.empty())
        return link::Result::Ok;
    const link::Command command = link::mainsCommand(context.versionNumber);
    const Reply reply = exchange(context.line, command);
    if (!reply.ok())
        return reply.result;
    const link::Bytes bytes = reply.bytes();
    const MainsLayout layout = layoutOf(command);

    std::vector<store::MainsCondition> conditions;
    for (const int input : inputs) {
        store::MainsCondition c{input, inputBit(bytes, kFaultByte, input), std::nullopt};
        if (layout.hasCondition)
            c.powered = inputBit(bytes, kConditionByte, input);
        conditions.push_back(c);
    }
    store::Transaction transaction(context.db);
    store::mirrorMainsEvents(context.db, serial, mainsEvents(bytes, command));
    store::writeMainsConditions(context.db, serial, conditions);
    transaction.commit();
    return link::Result::Ok;
}

} // namespace polling
