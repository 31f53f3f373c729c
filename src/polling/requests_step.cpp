#include "polling/requests_step.h"

#include "link/models.h"
#include "polling/log.h"
#include "polling/terminal_request.h"
#include "store/names.h"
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

// Carries out a request that needs no exchange, with its completion in one
// transaction; false when the request was no longer open (and nothing changed).
bool completeHere(VisitContext& context, std::int64_t id, const RequestAction& action)
{
    const QString& serial = context.unit.serialNumber;
    store::Transaction transaction(context.db);
    RequestReply reply = RequestReply::Refused;
    const auto* change = std::get_if<Rename>(&action);
    if (std::holds_alternative<TakeNote>(action) || (change && rename(context.db, serial, *change)))
        reply = RequestReply::Done;
    if (!store::completeRequest(context.db, id, static_cast<int>(reply)))
        return false;
    transaction.commit();
    if (change && change->what == Named::System && reply == RequestReply::Done)
        context.showName(change->name);
    return true;
}

} // namespace

link::Result serveTerminalRequests(VisitContext& context)
{
    const QString& serial = context.unit.serialNumber;
    const link::Command codeCommand =
        link::terminalCodeCommand(context.unit.model, context.versionNumber);
    link::Result last = link::Result::Ok;
    for (const store::TerminalRequest& request : store::openRequests(context.db, serial)) {
        const RequestAction action =
            readRequest(request.TrmReq_Requesttype, request.TrmReq_Attributes, codeCommand);
        bool completed = false;
        if (const auto* code = std::get_if<link::TerminalCode>(&action)) {
            const link::Reply<std::uint8_t> answer = link::sendTerminalCode(context.line, *code);
            last = answer.result;
            const RequestReply reply = replyOf(answer.result, answer.value);
            completed =
                store::completeRequest(context.db, request.TrmReq_Id, static_cast<int>(reply));
        } else {
            completed = completeHere(context, request.TrmReq_Id, action);
        }
        qCDebug(lcPolling).noquote() << "request" << request.TrmReq_Id << "of" << serial
                                     << (completed ? "completed" : "withdrawn");
        if (completed)
            ++context.counts.requests;
    }
    return last;
}

} // namespace polling
