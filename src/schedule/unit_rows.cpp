#include "schedule/unit_rows.h"

namespace schedule {

face::UnitRow unitRow(const store::SystemInfo& info, face::Online online)
{
    return {info.SyI_Serialnumber,   info.SyI_Model,      info.SyI_Softver,
            info.SyI_Hardver,        info.SyI_Commport,   info.SyI_Baudrate,
            info.SyI_Locationnumber, info.SyI_Systemname, online};
}

std::vector<face::UnitRow> unitRows(const std::vector<store::SystemInfo>& infos)
{
    std::vector<face::UnitRow> rows;
    rows.reserve(infos.size());
    for (const store::SystemInfo& info : infos)
        rows.push_back(unitRow(info));
    return rows;
}

} // namespace schedule
