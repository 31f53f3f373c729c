#pragma once
// The device link lives in veltrano::link. A namespace named `link` at global scope
// cannot exist next to POSIX link() from <unistd.h>, which every Qt header pulls in;
// the directive lets the rest of the code still write link::sendCommand.

namespace veltrano::link {
}
using namespace veltrano;
