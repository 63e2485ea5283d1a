// Feeds fuzzed bytes as what the Durra's trace FPGA holds and reports (its
// status, write addresses, per-block cycle counts, memory blocks and
// buffer) to a cycle count and then to record read-outs of the ranges the
// count gave: a read-out either succeeds or refuses the range, writes no
// more records than were asked for, and leaves every record it did not
// write cleared.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "firstgen/trace/TrcReadOut.h"

namespace {

// Input: blocks (1-8), status bits, w, x, width selector, then per block
// its count, then memory bytes and buffer entries as far as the input goes.
class FuzzPort : public fgtrc::TraceMemoryPort {
public:
    FuzzPort(const uint8_t* data, size_t size) : data_(data), size_(size)
    {
        blocks = 1 + Byte() % 8;
        const uint8_t flags = Byte();
        status = {(flags & 1) != 0, uint8_t((flags >> 1) & 7), (flags & 0x10) != 0, (flags & 0x20) != 0};
        w = Byte() % (blocks + 2);
        x = uint32_t(Byte()) << 1 | (Byte() & 1);
        wide = (Byte() & 1) != 0;
        for (uint32_t b = 0; b < blocks; ++b) {
            counts.push_back(Byte() % 64);
        }
        memory.assign(size_t(blocks) * 2048, 0);
        for (uint8_t& m : memory) {
            m = Byte();
        }
        for (uint32_t k = 0; k < 1024; ++k) {
            buffer.push_back(uint16_t(Byte() << 8 | Byte()));
        }
    }

    uint32_t GetTrcFpgaStatInfo(FpgaStatus* s) override
    {
        *s = status;
        return 0;
    }
    uint32_t StopTrace(bool, bool* dummyWritten) override
    {
        *dummyWritten = false;
        return 0;
    }
    uint32_t ClrTrcFpgaStatus() override { return 0; }
    uint32_t GetTrcDurraMemTmwa(uint32_t* out) override
    {
        *out = w;
        return 0;
    }
    uint32_t GetTrcFpgaTmwba(uint32_t* out) override
    {
        *out = x;
        return 0;
    }
    uint32_t SetTrcFpgaBuf2Mem(uint32_t* outW, uint32_t* outX) override
    {
        *outW = w = (w + 1) % blocks;
        *outX = x = 0;
        return 0;
    }
    uint32_t GetTrcFpgaBuffData(uint32_t bx, uint16_t* slots) override
    {
        const uint32_t n = std::min<uint32_t>(2 * (bx & 0x1FF), uint32_t(buffer.size()));
        for (uint32_t k = 0; k < n; ++k) {
            slots[2 * k] = buffer[k];
        }
        return 0;
    }
    uint32_t GetTrcFpgaAllBlockCycle(uint32_t* total) override
    {
        *total = 0;
        for (uint32_t c : counts) {
            *total += c;
        }
        return 0;
    }
    uint32_t GetTrcFpgaAllBlockCycleIndex(uint32_t lastBlock, std::vector<uint32_t>* out) override
    {
        out->assign(counts.begin(), counts.begin() + std::min<size_t>(lastBlock + 1, counts.size()));
        return 0;
    }
    uint32_t GetTrcFpgaMemBlock(uint32_t first, uint32_t last, uint16_t* slots) override
    {
        if (last >= blocks || first > last) {
            __builtin_trap();  // a read past the memory the count described
        }
        for (uint32_t b = first; b <= last; ++b, slots += 2048) {
            const uint8_t* block = &memory[size_t(b) * 2048];
            for (uint32_t u = 0; u < 512; ++u) {
                slots[4 * u] = uint16_t(block[4 * u + 2] << 8 | block[4 * u + 3]);
                slots[4 * u + 1] = 0;
                slots[4 * u + 2] = uint16_t(block[4 * u] << 8 | block[4 * u + 1]);
                slots[4 * u + 3] = 0;
            }
        }
        return 0;
    }

    uint32_t blocks = 1, w = 0, x = 0;
    bool wide = false;
    FpgaStatus status;
    std::vector<uint32_t> counts;
    std::vector<uint8_t> memory;
    std::vector<uint16_t> buffer;

private:
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void CheckRange(fgtrc::ReadOut& ro, uint32_t start, uint32_t end)
{
    std::vector<QMXORV_RD_DATA> rd(size_t(end - start) + 1);
    std::memset(rd.data(), 0xA5, rd.size() * sizeof(QMXORV_RD_DATA));
    uint32_t written = 0;
    const uint32_t r = fgtrc::getORVCls3RD(ro, start, end, rd.data(), &written);
    if ((r != 0 && r != 0x01000000) || written > rd.size() || (r != 0 && written != 0)) {
        __builtin_trap();
    }
    const QMXORV_RD_DATA cleared{};
    for (size_t i = written; i < rd.size(); ++i) {
        if (std::memcmp(&rd[i], &cleared, sizeof cleared) != 0) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzPort port(data, size);
    fgtrc::TraceGeometry geo;
    geo.blockEnd = port.blocks - 1;
    fgtrc::DecodeSetup setup;
    // Branches, data and time stamps searched; the input's last byte adds
    // the data addresses and IDNT2 nibbles to what the records carry.
    setup.traceInfo = fgtrc::kInfoBranchAddr | fgtrc::kInfoSearchDataAddr | fgtrc::kInfoTimeStamp;
    if (size > 0 && (data[size - 1] & 1) != 0) {
        setup.traceInfo |= fgtrc::kInfoDataAddr | fgtrc::kInfoDataIdnt2;
    }
    setup.widthField = port.wide ? 0x1000 : 0;
    fgtrc::DecoderState st;
    fgtrc::CycleIndex ix;
    QMXORV_RCY_DATA cycles{};
    if (fgtrc::getTraceCycle(port, geo, setup, st, ix, &cycles) != 0 || cycles.last == fgtrc::kNone) {
        return 0;
    }
    fgtrc::ReadOut ro{port, geo, setup, st, ix, cycles.last};
    const uint32_t last = std::min<uint32_t>(cycles.last, 4095);
    CheckRange(ro, 0, last);
    CheckRange(ro, last / 2, last);
    CheckRange(ro, last, last + 3);
    return 0;
}
