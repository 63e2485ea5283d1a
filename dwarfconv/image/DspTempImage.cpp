#include "image/DspTempImage.h"

#include "core/DspLayout.h"
#include "core/ElfFormat.h"

namespace dwc {

namespace {

constexpr uint32_t SHF_TARGET_SPECIFIC = 0x80000000;
constexpr uint32_t ARM_CLEARED_FLAGS = 0x9;  // SHF_WRITE and SHF_MERGE

void patchProgramHeaders(ByteBuffer& image, const ElfHeader& h, bool be, const std::vector<DspSplitRecord>& records,
                         const RomRedirects& redirects)
{
    for (uint32_t i = 0; i < h.phnum; ++i) {
        uint8_t* at = image.data() + h.phoff + i * h.phentsize;
        ProgramHeader p = ProgramHeader::decode(at, be);
        const DspSplitRecord* taken = nullptr;
        const RomContents* rom = nullptr;
        for (const DspSplitRecord& record : records) {
            if (record.address != p.paddr || p.memsz == 0) continue;
            const auto redirect = redirects.find(p.paddr);
            const RomContents* from = redirect == redirects.end() ? nullptr : &redirect->second;
            if ((from ? from->size : p.filesz) == 0) continue;
            taken = &record;
            rom = from;
            break;
        }
        if (!taken) {
            p.type = 0;
        } else {
            if (rom) {
                p.offset = rom->offset;
                p.filesz = rom->size;
            }
            if (isDspCodeName(taken->name)) p.flags |= elf::PF_X;
        }
        p.encode(at, be);
    }
}

void patchSectionHeaders(ByteBuffer& image, const ElfHeader& h, bool be, uint16_t machine,
                         const std::vector<DspSplitRecord>& records, const RomRedirects& redirects)
{
    for (const DspSplitRecord& record : records) {
        for (uint32_t i = 0; i < h.shnum; ++i) {
            uint8_t* at = image.data() + h.shoff + i * h.shentsize;
            SectionHeader s = SectionHeader::decode(at, be);
            if (s.addr != record.address || s.type == 0) continue;
            s.flags &= ~SHF_TARGET_SPECIFIC;
            if (machine == uint16_t(Machine::Arm)) {
                // Made a loadable code section, as the Arm tools cut only those.
                s.flags &= ~ARM_CLEARED_FLAGS;
                s.flags |= elf::SHF_ALLOC | elf::SHF_EXECINSTR;
            }
            if (isDspCodeName(record.name)) s.flags |= elf::SHF_EXECINSTR;
            if (const auto redirect = redirects.find(record.address); redirect != redirects.end()) {
                s.type = elf::SHT_PROGBITS;
                s.offset = redirect->second.offset;
            }
            s.encode(at, be);
            break;
        }
    }
}

}  // namespace

bool patchDspTempImage(ByteBuffer& image, uint16_t machine, const std::vector<DspSplitRecord>& records,
                       const RomRedirects& redirects)
{
    if (image.size() < elf::EHDR_SIZE) return false;
    const bool be = image.data()[elf::EI_DATA] == elf::ELFDATA2MSB;
    const ElfHeader h = ElfHeader::decode(image.data(), be);
    auto holds = [&](uint64_t offset, uint64_t count, uint64_t size, uint64_t entry) {
        return count == 0 || (size >= entry && offset + (count - 1) * size + entry <= image.size());
    };
    if (!holds(h.phoff, h.phnum, h.phentsize, elf::PHDR_SIZE) || !holds(h.shoff, h.shnum, h.shentsize, elf::SHDR_SIZE))
        return false;
    patchProgramHeaders(image, h, be, records, redirects);
    patchSectionHeaders(image, h, be, machine, records, redirects);
    return true;
}

}  // namespace dwc
