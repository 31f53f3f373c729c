#pragma once
// A unit's history of changes as the browser terminal shows it: each settings write the
// server made, with the fields it changed named and decoded as the server recorded
// them, and each terminal request it served, in words. Texts as plain strings.

#include "store/change_history.h"
#include "store/terminal_view.h"
#include "web/local_time.h"

#include <QJsonObject>
#include <cstdint>
#include <vector>

namespace web {

[[nodiscard]] QJsonObject changesJson(const std::vector<store::ChangeEntry>& entries,
                                      std::int64_t total, int page, int size,
                                      const store::UnitView& unit, const SiteZone& site);

// What a served request asked for, in words ("Μετονομασία αισθητήρα 3 σε «Ψυγείο»").
[[nodiscard]] QString requestText(std::optional<std::int64_t> type, const QString& attributes,
                                  const store::UnitView& unit);

} // namespace web
