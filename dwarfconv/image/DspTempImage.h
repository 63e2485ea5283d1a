#pragma once
// The copy of an image that the tool chain's objcopy cuts one DSP group out
// of: the group's sections made loadable, a RAM section given its ROM twin's
// contents, every other segment disabled.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"

namespace dwc {

// One section of the group: its name and address.
struct DspSplitRecord {
    std::string name;
    uint32_t address = 0;
};

// Where the contents of a RAM section at some address come from.
struct RomContents {
    uint32_t offset = 0;
    uint32_t size = 0;
};
using RomRedirects = std::map<uint32_t, RomContents>;

// Patches the program and section headers of image, a whole ELF32 file, in
// its own byte order; false when its header tables lie outside it.
bool patchDspTempImage(ByteBuffer& image, uint16_t machine, const std::vector<DspSplitRecord>& records,
                       const RomRedirects& redirects);

}  // namespace dwc
