#pragma once
// Memory that the system may back with huge pages: a buffer of tens of MiB,
// faulted in a small page at a time, costs the kernel as much time as
// filling it costs the converter. Only advice; it changes no byte.
#include <cstddef>

namespace dwc {

// Asks for huge pages under the ones that lie wholly within [data, data + size).
void preferHugePages(void* data, size_t size);

}  // namespace dwc
