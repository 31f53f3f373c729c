#include "face/unit_board.h"

namespace face {

void UnitBoard::show(std::vector<UnitRow> rows)
{
    rows_ = std::move(rows);
    table_.showUnits(rows_);
}

UnitRow* UnitBoard::at(int row)
{
    if (row < 0 || row >= size())
        return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

void UnitBoard::setOnline(int row, Online state)
{
    if (UnitRow* unit = at(row)) {
        unit->online = state;
        table_.showUnit(row, *unit);
    }
}

void UnitBoard::setName(int row, const QString& name)
{
    if (UnitRow* unit = at(row)) {
        unit->name = name;
        table_.showUnit(row, *unit);
    }
}

void UnitBoard::setAllOffline()
{
    for (int row = 0; row < size(); ++row)
        setOnline(row, Online::No);
}

} // namespace face
