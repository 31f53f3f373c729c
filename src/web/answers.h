#pragma once
// The JSON answers that read the database for a request already checked: a chart of
// sensors over a period, and a page of the event log. What the request names and the
// database lacks is refused (a Refusal thrown, 404).

#include "store/database.h"
#include "web/local_time.h"
#include "web/params.h"

#include <QJsonObject>

namespace web {

struct JsonAnswer {
    int status = 200;
    QJsonObject body;
};

// 404 with the span of the records when none of the sensors has one in the period.
[[nodiscard]] JsonAnswer chartAnswer(store::Database& db, const SiteZone& site,
                                     const ChartQuery& q);
[[nodiscard]] JsonAnswer eventsAnswer(store::Database& db, const SiteZone& site,
                                      const EventsQuery& q);

} // namespace web
