#pragma once
// The device link lives in veltrano::link. A namespace or alias named `link` at global
// scope cannot exist next to POSIX link() from <unistd.h>, which every Qt header pulls
// in; code outside the link names it through an alias declared in its own namespace
// (or an unnamed one in a source file): namespace link = veltrano::link;

namespace veltrano::link {
}
