#include "polling/new_data.h"

#include "support/recording.h"
#include "support/rows.h"

#include <gtest/gtest.h>

namespace {

using polling::hasNewData;
using polling::PagePosition;

struct NewDataCase {
    const char* name;
    PagePosition cursor;
    PagePosition unit;
    bool expected;
};

class NewDataTable : public ::testing::TestWithParam<NewDataCase> {};

TEST_P(NewDataTable, Test)
{
    const NewDataCase& c = GetParam();
    EXPECT_EQ(hasNewData(c.cursor, c.unit), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, NewDataTable,
    ::testing::Values(NewDataCase{"samePageUnitWroteMore", {40, 100}, {40, 144}, true},
                      NewDataCase{"samePageNothingNew", {40, 144}, {40, 144}, false},
                      NewDataCase{"samePageCursorAhead", {40, 200}, {40, 144}, false},
                      NewDataCase{"nextPageCursorPageIncomplete", {40, 500}, {41, 0}, true},
                      NewDataCase{"nextPageCursorCompleteUnitEmpty", {40, 528}, {41, 0}, false},
                      NewDataCase{"nextPageCursorCompleteUnitWrote", {40, 528}, {41, 44}, true},
                      NewDataCase{"twoPagesAhead", {40, 528}, {42, 0}, true},
                      NewDataCase{"freshCursorUnitWrote", {0, 0}, {0, 44}, true},
                      NewDataCase{"freshCursorFarAhead", {0, 0}, {40, 0}, true},
                      NewDataCase{
                          "unitBehindCursorMemoryClearedIsCopiedAgain", {40, 0}, {3, 528}, true}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
