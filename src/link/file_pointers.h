#pragma once
// Where a unit writes in one of its paged files (the event log, a sensor's records),
// as its replies report it. The server's cursor of a file is a position of the same
// kind: the page it reads and the bytes of it taken.

#include "link/namespace.h"

#include <cstdint>

namespace veltrano::link {

// A page by its serial number and a count of bytes in it.
struct PagePosition {
    std::int64_t pageSerial = 0;
    int pageBytes = 0;
    bool operator==(const PagePosition&) const = default;
};

// The pointers of a paged file: its oldest and newest page in the ring, the serial
// number of the newest and the bytes written in it.
struct FilePointers {
    int firstPage = 0;
    int lastPage = 0;
    PagePosition last;
    bool operator==(const FilePointers&) const = default;
};

} // namespace veltrano::link
