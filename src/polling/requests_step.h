#pragma once
// The first step of a visit: the requests terminals queued for the unit, served
// oldest first and answered in their own rows. A rename and the completion of its
// request are one transaction. A request whose exchange fails is answered with
// the failure; the visit goes on. Each request is kept in the history of changes
// before it is carried out, and its outcome with its reply in the transaction that
// answers it. A code the unit answered is in the journal of requests carried out
// until that transaction commits; what the journal holds for the unit is completed
// first, and never sent again.

#include "polling/visit.h"

namespace polling {
namespace link = veltrano::link;

// Returns the result of the last exchange (Ok when there was none).
[[nodiscard]] link::Result serveTerminalRequests(VisitContext& context);

} // namespace polling
