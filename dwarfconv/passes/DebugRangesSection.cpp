#include "passes/DebugRangesSection.h"

namespace dwc {

std::unique_ptr<DebugRangesSection> DebugRangesSection::empty(ImageBytes image)
{
    SectionHeader header;
    header.type = elf::SHT_PROGBITS;
    header.addralign = 1;
    return std::make_unique<DebugRangesSection>(header, ImageBytes{nullptr, 0, image.bigEndian}, -1);
}

}  // namespace dwc
