#include "schedule/unit_rows.h"

namespace schedule {

face::UnitRow unitRow(const store::RegisteredUnit& info, face::Online online)
{
    return {info.serialNumber,    info.model,    info.softwareVersion,
            info.hardwareVersion, info.commPort, info.baudRate,
            info.locationNumber,  info.name,     online};
}

std::vector<face::UnitRow> unitRows(const std::vector<store::RegisteredUnit>& infos)
{
    std::vector<face::UnitRow> rows;
    rows.reserve(infos.size());
    for (const store::RegisteredUnit& info : infos)
        rows.push_back(unitRow(info));
    return rows;
}

} // namespace schedule
