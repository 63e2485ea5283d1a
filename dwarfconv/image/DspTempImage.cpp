#include "image/DspTempImage.h"

#include <algorithm>
#include <utility>

#include "core/DspLayout.h"
#include "core/ElfFormat.h"

namespace dwc {

namespace {

constexpr uint32_t SHF_TARGET_SPECIFIC = 0x80000000;
constexpr uint32_t ARM_CLEARED_FLAGS = 0x9;  // SHF_WRITE and SHF_MERGE

// The records' indices by address, then by index: the first record of an
// address is found by a search.
std::vector<std::pair<uint32_t, size_t>> recordsByAddress(const std::vector<DspSplitRecord>& records)
{
    std::vector<std::pair<uint32_t, size_t>> sorted;
    sorted.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) sorted.emplace_back(records[i].address, i);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

void patchProgramHeaders(ByteBuffer& image, const ElfHeader& h, bool be, const std::vector<DspSplitRecord>& records,
                         const RomRedirects& redirects)
{
    const auto byAddress = recordsByAddress(records);
    for (uint32_t i = 0; i < h.phnum; ++i) {
        uint8_t* at = image.data() + h.phoff + i * h.phentsize;
        ProgramHeader p = ProgramHeader::decode(at, be);
        // The first record of the header's address takes it, unless what it
        // would load is empty; every record of that address would be
        // skipped alike.
        const DspSplitRecord* taken = nullptr;
        const auto redirect = redirects.find(p.paddr);
        const RomContents* rom = redirect == redirects.end() ? nullptr : &redirect->second;
        const auto first = std::lower_bound(byAddress.begin(), byAddress.end(), std::pair<uint32_t, size_t>(p.paddr, 0));
        if (first != byAddress.end() && first->first == p.paddr && p.memsz != 0 && (rom ? rom->size : p.filesz) != 0)
            taken = &records[first->second];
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
    if (records.empty()) return;
    // Each record patches the first header of its address that is not of
    // type 0. The patches change neither, so those headers are found before
    // any is patched: (address, index) of every such header, sorted.
    std::vector<std::pair<uint32_t, uint32_t>> byAddress;
    for (uint32_t i = 0; i < h.shnum; ++i) {
        const SectionHeader s = SectionHeader::decode(image.data() + h.shoff + i * h.shentsize, be);
        if (s.type != 0) byAddress.emplace_back(s.addr, i);
    }
    std::sort(byAddress.begin(), byAddress.end());
    for (const DspSplitRecord& record : records) {
        const auto first =
            std::lower_bound(byAddress.begin(), byAddress.end(), std::pair<uint32_t, uint32_t>(record.address, 0));
        if (first == byAddress.end() || first->first != record.address) continue;
        uint8_t* at = image.data() + h.shoff + first->second * h.shentsize;
        SectionHeader s = SectionHeader::decode(at, be);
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
