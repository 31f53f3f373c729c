#pragma once
// The table of units shows registration rows: start-up, the polling cycle and the
// registration all list units the same way.

#include "face/face.h"
#include "store/systems.h"

#include <vector>

namespace schedule {

[[nodiscard]] face::UnitRow unitRow(const store::RegisteredUnit& info,
                                    face::Online online = face::Online::No);
[[nodiscard]] std::vector<face::UnitRow> unitRows(const std::vector<store::RegisteredUnit>& infos);

} // namespace schedule
