#include "polling/paged_download.h"

#include "link/fields.h"
#include "link/unit_commands.h"
#include "polling/log.h"
#include "polling/new_data.h"

#include <algorithm>

namespace polling {

namespace {

using link::kBlockBytes;
using link::kHalfPageBytes;
using link::kPageBytes;

int wrap(std::int64_t page, int ringPages)
{
    return static_cast<int>(((page % ringPages) + ringPages) % ringPages);
}

HalfPagePlan restartPlan(int ringPages, const FilePointers& unit)
{
    HalfPagePlan plan;
    plan.restart = true;
    plan.page = unit.firstPage;
    const bool onePage = unit.firstPage == unit.lastPage;
    plan.end = onePage ? std::min(unit.last.pageBytes, kHalfPageBytes) : kHalfPageBytes;
    plan.pageSerial = unit.last.pageSerial - wrap(unit.lastPage - unit.firstPage, ringPages);
    return plan;
}

HalfPagePlan continuePlan(int ringPages, PagePosition cursor, const FilePointers& unit)
{
    HalfPagePlan plan;
    const std::int64_t behind = unit.last.pageSerial - cursor.pageSerial;
    plan.page = wrap(unit.lastPage - behind, ringPages);
    plan.pageSerial = cursor.pageSerial;
    if (cursor.pageBytes >= kPageBytes) {
        plan.page = wrap(plan.page + 1, ringPages);
        plan.pageSerial += 1;
    } else if (cursor.pageBytes < kHalfPageBytes) {
        plan.skip = cursor.pageBytes;
    } else {
        plan.offset = kHalfPageBytes;
        plan.skip = cursor.pageBytes - kHalfPageBytes;
    }
    plan.end = kHalfPageBytes;
    if (plan.pageSerial == unit.last.pageSerial)
        plan.end = std::clamp(unit.last.pageBytes - plan.offset, 0, kHalfPageBytes);
    return plan;
}

struct Check {
    link::Result result = link::Result::Ok;
    bool expected = true; // the half page is the one the cursor expects
};

// The page serial number sits in the first block of a page; a block that fails its
// XOR says nothing about it.
Check checkHalf(const HalfPageBytes& half, const PagedFile& file, const HalfPagePlan& plan)
{
    if (plan.offset == 0) {
        if (!blockIsGood(half, 0))
            return {};
        const std::int64_t serial = link::readLong24(half, link::kPageSerialOffset);
        const bool expected =
            plan.restart ? serial <= file.unit.last.pageSerial : serial == plan.pageSerial;
        if (!expected)
            qCDebug(lcPolling) << "file" << file.selector << "page" << plan.page << "has serial"
                               << serial << "not" << plan.pageSerial;
        return {link::Result::Ok, expected};
    }
    if (plan.page != file.unit.firstPage)
        return {};
    int firstPage = 0;
    const link::Result result = file.firstPageNow(firstPage);
    if (result != link::Result::Ok)
        return {result, false};
    if (firstPage != file.unit.firstPage)
        qCDebug(lcPolling) << "file" << file.selector << "oldest page moved on while read";
    return {link::Result::Ok, firstPage == file.unit.firstPage};
}

bool anyBadBlock(const TakenHalf& taken)
{
    const std::size_t good = taken.goodBlocks().size();
    if (taken.plan.end <= taken.plan.skip)
        return false;
    const int covered = (taken.plan.end - 1) / kBlockBytes - taken.plan.skip / kBlockBytes + 1;
    return static_cast<int>(good) < covered;
}

} // namespace

std::optional<HalfPagePlan> planHalfPage(int ringPages, PagePosition cursor,
                                         const FilePointers& unit)
{
    if (!hasNewData(cursor, unit.last))
        return std::nullopt;
    const std::int64_t behind = unit.last.pageSerial - cursor.pageSerial;
    const bool fresh = cursor.pageSerial == 0 && cursor.pageBytes == 0;
    if (fresh || behind < 0 || behind >= ringPages) {
        if (behind < 0)
            qCInfo(lcPolling) << "file behind the cursor (serial" << unit.last.pageSerial
                              << "before" << cursor.pageSerial
                              << "): copied again from its oldest page";
        return restartPlan(ringPages, unit);
    }
    HalfPagePlan plan = continuePlan(ringPages, cursor, unit);
    if (plan.end <= plan.skip)
        return std::nullopt;
    return plan;
}

PagePosition cursorAfter(const HalfPagePlan& plan)
{
    return {plan.pageSerial, plan.offset + plan.end};
}

bool blockIsGood(const HalfPageBytes& half, int block)
{
    const int base = block * kBlockBytes;
    return link::xorOf(half, base, base + link::kBlockDataBytes)
           == half[static_cast<std::size_t>(base + link::kBlockDataBytes)];
}

std::vector<int> TakenHalf::goodBlocks() const
{
    std::vector<int> blocks;
    if (plan.end <= plan.skip)
        return blocks;
    for (int b = plan.skip / kBlockBytes; b <= (plan.end - 1) / kBlockBytes; ++b) {
        if (blockIsGood(bytes, b))
            blocks.push_back(b);
    }
    return blocks;
}

HalfPageResult readHalfPage(link::SerialLine& line, const PagedFile& file)
{
    const std::optional<HalfPagePlan> plan = planHalfPage(file.ringPages, file.cursor, file.unit);
    if (!plan)
        return {};
    TakenHalf taken;
    taken.plan = *plan;
    // A restart on a file with nothing written yet: only the cursor moves.
    if (plan->end <= plan->skip)
        return {link::Result::Ok, taken};

    constexpr int kAttempts = 2;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const link::Reply<HalfPageBytes> read =
            link::readHalfPage(line, file.selector, plan->offset, plan->page);
        if (!read.ok())
            return {read.result, std::nullopt};
        const HalfPageBytes& half = read.value;
        const Check check = checkHalf(half, file, *plan);
        if (check.result != link::Result::Ok || !check.expected)
            return {check.result, std::nullopt};
        for (int b = 0; b < link::kBlocksPerHalf; ++b) {
            if (attempt == 0 || blockIsGood(half, b) || !blockIsGood(taken.bytes, b)) {
                const auto from = half.begin() + b * kBlockBytes;
                std::copy(from, from + kBlockBytes, taken.bytes.begin() + b * kBlockBytes);
            }
        }
        if (!anyBadBlock(taken))
            break;
        qCDebug(lcPolling) << "file" << file.selector << "page" << plan->page << "offset"
                           << plan->offset << "has a bad block, attempt" << attempt + 1;
    }
    return {link::Result::Ok, taken};
}

} // namespace polling
