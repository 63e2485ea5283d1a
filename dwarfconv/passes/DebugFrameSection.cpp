#include "passes/DebugFrameSection.h"

#include <cstdio>
#include <map>

#include "core/Endian.h"
#include "core/Leb128.h"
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

// A record whose instructions were all rewritten ends on a 4-byte boundary;
// one cut at an instruction it cannot carry ends right behind the last one.
void padRecord(std::vector<uint8_t>& out)
{
    while (out.size() % 4 != 0) out.push_back(0);
}

// The CIE with the instructions rewritten; nothing when its header is cut.
bool rebuildCie(ByteCursor in, FrameMachine m, std::vector<uint8_t>& out, int32_t& dataAlignment)
{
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
    if (complete) padRecord(out);
    return true;
}

// m carries the data alignment of the FDE's CIE.
bool rebuildFde(ByteCursor in, const FrameMachine& m, std::vector<uint8_t>& out)
{
    for (int i = 0; i < 4; ++i) append32(out, in.read32(), in.swap());
    if (in.overrun()) return false;
    uint32_t returnRegister = FDE_RETURN_REGISTER;
    if (rewriteCfaInstructions(in, m, out, returnRegister)) padRecord(out);
    return true;
}

}  // namespace

DebugFrameSection::DebugFrameSection(const SectionHeader& header, ImageBytes image, int index, uint16_t machine)
    : ElfSection(header, image, index), machine_(machine)
{
}

bool DebugFrameSection::convert()
{
    struct Record {
        uint32_t oldOffset = 0;
        uint32_t ciePointer = 0;
        bool cie = false;
        std::vector<uint8_t> bytes;
    };
    const FrameMachine m = frameMachine(machine_);
    ByteCursor& in = input();
    const bool big = in.swap();
    std::vector<Record> records;
    std::map<uint32_t, uint32_t> cieOffsets;  // old offset to new offset
    std::map<uint32_t, int32_t> cieAlignments;  // old offset to data_alignment_factor
    uint32_t newOffset = 0;
    for (int32_t at = 0; at < in.length();) {
        ByteCursor head(in.data() + at, in.length() - at, big);
        const uint32_t length = head.read32();
        const uint32_t id = head.read32();
        if (head.overrun() || length > uint32_t(in.length() - at) - 4) {
            std::printf("Error, the call frame record at offset 0x%x runs past the end of .debug_frame\n",
                        unsigned(at));
            return false;
        }
        Record record;
        record.oldOffset = uint32_t(at);
        record.cie = id == CIE_ID;
        record.ciePointer = id;
        ByteCursor body(in.data() + at, int32_t(length) + 4, big);
        // A rebuilt record is about as long as the one read.
        record.bytes.reserve(size_t(length) + 8);
        bool built = false;
        if (record.cie) {
            int32_t alignment = 1;
            built = rebuildCie(body, m, record.bytes, alignment);
            cieAlignments[record.oldOffset] = alignment;
        } else {
            FrameMachine fde = m;
            if (const auto cie = cieAlignments.find(id); cie != cieAlignments.end()) fde.dataAlignment = cie->second;
            built = rebuildFde(body, fde, record.bytes);
        }
        if (!built) {
            std::printf("Error, the call frame record at offset 0x%x is cut short\n", unsigned(at));
            return false;
        }
        store32(record.bytes.data(), uint32_t(record.bytes.size() - 4), big);
        if (record.cie) cieOffsets[record.oldOffset] = newOffset;
        newOffset += uint32_t(record.bytes.size());
        records.push_back(std::move(record));
        at += int32_t(length) + 4;
    }

    std::vector<uint8_t> output;
    output.reserve(newOffset);
    for (Record& record : records) {
        if (!record.cie) {
            // An FDE bound to some other CIE would unwind with wrong rules.
            const auto cie = cieOffsets.find(record.ciePointer);
            if (cie == cieOffsets.end()) {
                std::printf("Error, the call frame FDE at offset 0x%x names no CIE (0x%x)\n",
                            unsigned(record.oldOffset), unsigned(record.ciePointer));
                return false;
            }
            store32(record.bytes.data() + 4, cie->second, big);
        }
        output.insert(output.end(), record.bytes.begin(), record.bytes.end());
    }
    setOwnOutput(std::move(output));
    return true;
}

}  // namespace dwc
