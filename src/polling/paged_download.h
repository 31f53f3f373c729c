#pragma once
// The incremental copy of a unit's paged file (the event log, a sensor's records):
// from the server's cursor to the unit's write position, at most one half page per
// file and visit. This part plans the read, reads, checks that the half page is the
// one the cursor expects and hands it over with the cursor that records it as taken;
// the caller parses the blocks and stores the rows and the cursor together.

#include "link/file_pointers.h"
#include "link/geometry.h"
#include "link/send_command.h"
#include "link/serial_line.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace polling {
namespace link = veltrano::link;

using link::FilePointers;
using link::HalfPageBytes;
using link::PagePosition;

// The half page to read next and the part of it that is new.
struct HalfPagePlan {
    bool restart = false; // from the unit's oldest page
    int page = 0;
    int offset = 0; // 0 or kHalfPageBytes: which half of the page
    int skip = 0;   // bytes of the half taken before
    int end = 0;    // the read takes bytes [skip, end) of the half
    std::int64_t pageSerial = 0;
};

// Nothing when the unit has written nothing the cursor has not taken. The copy
// starts again from the unit's oldest page for a fresh cursor (0 / 0), for a unit a
// whole ring or more ahead, and for a unit behind the cursor (its memory was
// cleared, or another unit took its serial number): waiting until its serial
// number passes the cursor would lose everything it writes until then.
[[nodiscard]] std::optional<HalfPagePlan> planHalfPage(int ringPages, PagePosition cursor,
                                                       const FilePointers& unit);

// The cursor once the plan's half page is stored.
[[nodiscard]] PagePosition cursorAfter(const HalfPagePlan& plan);

// Whether block 0..5 of a half page ends with the XOR of its data bytes.
[[nodiscard]] bool blockIsGood(const HalfPageBytes& half, int block);

// A half page read and checked, with the cursor that records it as taken.
struct TakenHalf {
    HalfPageBytes bytes{};
    HalfPagePlan plan;

    // Whether bytes [start, start + length) of the half are new in this read.
    [[nodiscard]] bool isNew(int start, int length) const
    {
        return start >= plan.skip && start + length <= plan.end;
    }
    // The blocks the read covers whose XOR is right; the others give nothing.
    [[nodiscard]] std::vector<int> goodBlocks() const;
};

struct PagedFile {
    int ringPages = 0;
    int selector = 0;  // file selector of the read command
    FilePointers unit; // where the unit writes, as read earlier in this visit
    PagePosition cursor;
    // Asks the unit for the file's oldest page now. The second half of a page carries
    // no serial number: reading it from the oldest page races with the unit erasing
    // that page, which shows as the oldest page moving on.
    std::function<link::Result(int& firstPage)> firstPageNow;
};

struct HalfPageResult {
    link::Result result = link::Result::Ok; // not Ok: the visit ends, the cursor stays
    // Nothing when the unit has nothing new or the half page is not the one the
    // cursor expects: nothing is stored and the cursor stays.
    std::optional<TakenHalf> taken;
};

// Plans, reads and checks the next half page of the file. A half page with a bad
// block is read a second time; each block is then taken from whichever read has it
// right, and the cursor moves past the blocks that stay bad.
[[nodiscard]] HalfPageResult readHalfPage(link::SerialLine& line, const PagedFile& file);

} // namespace polling
