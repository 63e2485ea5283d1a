#include "passes/DebugFrameSection.h"

#include <cstdio>
#include <map>

#include "core/Endian.h"
#include "core/Leb128.h"
#include "dwarf/DwarfCodes.h"
#include "passes/FrameRules.h"

namespace dwc {

namespace {

constexpr uint32_t CIE_ID = 0xFFFFFFFF;
constexpr uint32_t FDE_RETURN_REGISTER = 17;

void append32(std::vector<uint8_t>& out, uint32_t value, bool bigEndian)
{
    out.resize(out.size() + 4);
    store32(out.data() + out.size() - 4, value, bigEndian);
}

// A record whose instructions were all rewritten ends on a 4-byte boundary
// of its own, counted from where it starts in out; one cut at an
// instruction it cannot carry ends right behind the last one.
void padRecord(std::vector<uint8_t>& out, size_t start)
{
    while ((out.size() - start) % 4 != 0) out.push_back(0);
}

// The CIE with the instructions rewritten; nothing when its header is cut.
bool rebuildCie(ByteCursor in, FrameMachine m, std::vector<uint8_t>& out, int32_t& dataAlignment)
{
    const size_t start = out.size();
    const bool big = in.swap();
    in.skip(8);
    in.read8();  // version
    std::vector<uint8_t> augmentation;
    for (uint8_t c = 1; c != 0 && !in.overrun();) augmentation.push_back(c = in.read8());
    const uint32_t codeAlign = readUleb128(in);
    const int32_t dataAlign = readSleb128(in);
    uint32_t returnRegister = in.read8();
    if (in.overrun()) return false;
    m.dataAlignment = dataAlign;
    dataAlignment = dataAlign;
    if (m.machine == 197) returnRegister = mapFrameRegister(m.machine, returnRegister);

    std::vector<uint8_t> instructions;
    const bool complete = rewriteCfaInstructions(in, m, instructions, returnRegister);

    append32(out, 0, big);
    append32(out, CIE_ID, big);
    out.push_back(3);
    out.insert(out.end(), augmentation.begin(), augmentation.end());
    appendUleb128(out, codeAlign);
    appendSleb128(out, dataAlign);
    appendUleb128(out, returnRegister);
    out.insert(out.end(), instructions.begin(), instructions.end());
    if (complete) padRecord(out, start);
    return true;
}

// m carries the data alignment of the FDE's CIE.
bool rebuildFde(ByteCursor in, const FrameMachine& m, std::vector<uint8_t>& out)
{
    const size_t start = out.size();
    for (int i = 0; i < 4; ++i) append32(out, in.read32(), in.swap());
    if (in.overrun()) return false;
    uint32_t returnRegister = FDE_RETURN_REGISTER;
    if (rewriteCfaInstructions(in, m, out, returnRegister)) padRecord(out, start);
    return true;
}

}  // namespace

DebugFrameSection::DebugFrameSection(const SectionHeader& header, ImageBytes image, int index, uint16_t machine)
    : ElfSection(header, image, index), machine_(machine)
{
}

bool DebugFrameSection::convert()
{
    // The records are rebuilt one after the other into the output; an FDE's
    // pointer to its CIE follows once every CIE has its place.
    struct Record {
        uint32_t oldOffset = 0;
        uint32_t ciePointer = 0;
        size_t newOffset = 0;
    };
    const FrameMachine m = frameMachine(machine_);
    ByteCursor& in = input();
    const bool big = in.swap();
    std::vector<Record> fdes;
    std::map<uint32_t, uint32_t> cieOffsets;  // old offset to new offset
    std::map<uint32_t, int32_t> cieAlignments;  // old offset to data_alignment_factor
    std::vector<uint8_t> output;
    // A rebuilt record is about as long as the one read.
    output.reserve(size_t(in.length()) + size_t(in.length()) / 8);
    for (int32_t at = 0; at < in.length();) {
        ByteCursor head(in.data() + at, in.length() - at, big);
        const uint32_t length = head.read32();
        const uint32_t id = head.read32();
        if (length == dw::DWARF64_LENGTH) {
            std::printf("Error, the call frame record at offset 0x%x of .debug_frame is of 64-bit DWARF, which the "
                        "converter does not read\n",
                        unsigned(at));
            return false;
        }
        if (head.overrun() || length > uint32_t(in.length() - at) - 4) {
            std::printf("Error, the call frame record at offset 0x%x runs past the end of .debug_frame\n",
                        unsigned(at));
            return false;
        }
        const bool cie = id == CIE_ID;
        const size_t newOffset = output.size();
        ByteCursor body(in.data() + at, int32_t(length) + 4, big);
        bool built = false;
        if (cie) {
            int32_t alignment = 1;
            built = rebuildCie(body, m, output, alignment);
            cieAlignments[uint32_t(at)] = alignment;
        } else {
            FrameMachine fde = m;
            if (const auto found = cieAlignments.find(id); found != cieAlignments.end())
                fde.dataAlignment = found->second;
            built = rebuildFde(body, fde, output);
        }
        if (!built) {
            std::printf("Error, the call frame record at offset 0x%x is cut short\n", unsigned(at));
            return false;
        }
        store32(output.data() + newOffset, uint32_t(output.size() - newOffset - 4), big);
        if (cie)
            cieOffsets[uint32_t(at)] = uint32_t(newOffset);
        else
            fdes.push_back({uint32_t(at), id, newOffset});
        at += int32_t(length) + 4;
    }
    for (const Record& fde : fdes) {
        // An FDE bound to some other CIE would unwind with wrong rules.
        const auto cie = cieOffsets.find(fde.ciePointer);
        if (cie == cieOffsets.end()) {
            std::printf("Error, the call frame FDE at offset 0x%x names no CIE (0x%x)\n", unsigned(fde.oldOffset),
                        unsigned(fde.ciePointer));
            return false;
        }
        store32(output.data() + fde.newOffset + 4, cie->second, big);
    }
    setOwnOutput(std::move(output));
    return true;
}

}  // namespace dwc
