#include "polling/requests_step.h"

#include "link/models.h"
#include "polling/log.h"
#include "polling/terminal_request.h"
#include "store/change_history.h"
#include "store/names.h"
#include "store/request_journal.h"
#include "store/terminal_queues.h"

namespace polling {

namespace {

bool rename(store::Database& db, const QString& serial, const Rename& change)
{
    switch (change.what) {
    case Named::System:
        return store::setSystemName(db, serial, change.name);
    case Named::Sensor:
        return store::setSensorName(db, serial, change.input, change.name);
    case Named::Mains:
        return store::setMainsName(db, serial, change.input, change.name);
    }
    return false;
}

// The request in the history of changes, before anything of it is carried out;
// returns the change's id.
std::int64_t recordAttempt(VisitContext& context, const store::TerminalRequest& request)
{
    return store::recordRequestAttempt(
        context.db, {context.unit.serialNumber, request.TrmReq_Id, request.TrmReq_Requesttype,
                     attributesForHistory(request.TrmReq_Requesttype, request.TrmReq_Attributes),
                     context.clock.nowMs()});
}

store::ChangeOutcome outcomeOf(RequestReply reply)
{
    return reply == RequestReply::Done ? store::ChangeOutcome::Done : store::ChangeOutcome::Failed;
}

void recordReply(VisitContext& context, std::int64_t change, RequestReply reply)
{
    store::recordOutcome(context.db, change, outcomeOf(reply), context.clock.nowMs(),
                         static_cast<int>(reply));
}

// Keeps the unit's answer on the disk until the request's completion is stored. When
// it cannot be kept the completion is written all the same: only if that fails too is
// the code sent again, as it would be without the journal.
void keep(VisitContext& context, const store::JournalEntry& answered)
{
    try {
        context.journal.add(answered);
    } catch (const store::JournalError& e) {
        qCWarning(lcPolling).noquote() << e.what();
    }
}

// The completion is stored: the entry goes. One that cannot be removed is completed
// again at the next visit, which finds it done and only removes it.
void forget(VisitContext& context, std::int64_t id)
{
    try {
        context.journal.remove(id);
    } catch (const store::JournalError& e) {
        qCWarning(lcPolling).noquote() << e.what();
    }
}

// Answers a code the unit was sent, with the outcome in the history, in one
// transaction, then drops it from the journal. The outcome is kept even when the
// terminal withdrew the request meanwhile: the unit had the code all the same. An
// outcome already there (a commit whose acknowledgement went with the connection) is
// not written twice.
bool answerCode(VisitContext& context, const store::JournalEntry& answered)
{
    const auto reply = static_cast<RequestReply>(answered.reply);
    store::Transaction transaction(context.db);
    const bool completed = store::completeRequest(context.db, answered.requestId, answered.reply);
    if (!store::hasOutcome(context.db, answered.change))
        store::recordOutcome(context.db, answered.change, outcomeOf(reply), answered.atUtcMs,
                             answered.reply);
    transaction.commit();
    forget(context, answered.requestId);
    return completed;
}

// Requests carried out on the unit at an earlier visit, or by a server that stopped,
// whose completion was never stored: completed with the answer the unit gave then,
// never sent again. A completion that cannot be stored ends the visit before any
// request is served.
void completeAnswered(VisitContext& context)
{
    const QString& serial = context.unit.serialNumber;
    for (const store::JournalEntry& answered : context.journal.entriesOf(serial)) {
        const bool completed = answerCode(context, answered);
        qCInfo(lcPolling).noquote()
            << "request" << answered.requestId << "of" << serial << "answered at an earlier visit:"
            << (completed ? "completed from the journal" : "no longer open, its outcome kept");
        if (completed)
            ++context.counts.requests;
    }
}

// Carries out a request that needs no exchange, with its completion and its outcome
// in one transaction; false when the request was no longer open (and nothing changed).
bool completeHere(VisitContext& context, std::int64_t id, std::int64_t change,
                  const RequestAction& action)
{
    const QString& serial = context.unit.serialNumber;
    store::Transaction transaction(context.db);
    RequestReply reply = RequestReply::Refused;
    const auto* renaming = std::get_if<Rename>(&action);
    if (std::holds_alternative<TakeNote>(action)
        || (renaming && rename(context.db, serial, *renaming)))
        reply = RequestReply::Done;
    if (!store::completeRequest(context.db, id, static_cast<int>(reply)))
        return false;
    recordReply(context, change, reply);
    transaction.commit();
    if (renaming && renaming->what == Named::System && reply == RequestReply::Done)
        context.showName(renaming->name);
    return true;
}

} // namespace

link::Result serveTerminalRequests(VisitContext& context)
{
    const QString& serial = context.unit.serialNumber;
    const link::Command codeCommand =
        link::terminalCodeCommand(context.unit.model, context.versionNumber);
    link::Result last = link::Result::Ok;
    completeAnswered(context);
    for (const store::TerminalRequest& request : store::openRequests(context.db, serial)) {
        const RequestAction action =
            readRequest(request.TrmReq_Requesttype, request.TrmReq_Attributes, codeCommand);
        const std::int64_t change = recordAttempt(context, request);
        bool completed = false;
        if (const auto* code = std::get_if<link::TerminalCode>(&action)) {
            const link::Reply<std::uint8_t> answer = link::sendTerminalCode(context.line, *code);
            last = answer.result;
            const store::JournalEntry answered{
                serial, request.TrmReq_Id, change,
                static_cast<int>(replyOf(answer.result, answer.value)), context.clock.nowMs()};
            keep(context, answered);
            completed = answerCode(context, answered);
        } else {
            completed = completeHere(context, request.TrmReq_Id, change, action);
            if (!completed)
                store::recordOutcome(context.db, change, store::ChangeOutcome::Withdrawn,
                                     context.clock.nowMs());
        }
        qCDebug(lcPolling).noquote() << "request" << request.TrmReq_Id << "of" << serial
                                     << (completed ? "completed" : "withdrawn");
        if (completed)
            ++context.counts.requests;
    }
    return last;
}

} // namespace polling
