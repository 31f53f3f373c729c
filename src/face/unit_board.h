#pragma once
// The engine's own copy of the table of units: start-up lists the units, the
// polling cycle marks them on and off line, the stop sequence marks them all off
// line. Every change is told to the face at once.

#include "face/face.h"

#include <vector>

namespace face {

class UnitBoard {
  public:
    explicit UnitBoard(UnitTable& table) : table_(table) {}

    void show(std::vector<UnitRow> rows);
    // Rows outside the table are ignored.
    void setOnline(int row, Online state);
    void setName(int row, const QString& name);
    void setAllOffline();

    [[nodiscard]] const std::vector<UnitRow>& rows() const { return rows_; }
    [[nodiscard]] int size() const { return static_cast<int>(rows_.size()); }

  private:
    [[nodiscard]] UnitRow* at(int row);

    UnitTable& table_;
    std::vector<UnitRow> rows_;
};

} // namespace face
