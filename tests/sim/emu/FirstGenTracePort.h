#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "firstgen/trace/TrcCycleIndex.h"
#include "sim/emu/FirstGenTraceEncoder.h"

// The Durra's trace FPGA behind a cycle count, over an encoder's image:
// memory blocks read as slots (entry k at slot 2k; a unit's low half first),
// the buffer's entries at even slots, and the FPGA's per-block counts. A
// test can make the count or one memory-block read fail.
namespace emusim {

class FirstGenTracePort : public fgtrc::TraceMemoryPort {
public:
    FirstGenTracePort(FirstGenTraceEncoder::Image img, uint32_t blockSlots = 2048)
        : img_(std::move(img)), blockSlots_(blockSlots)
    {
        status.full = img_.full;
        status.state = 1;
    }

    FpgaStatus status;
    bool dummyWrites = false;      // a stop of a running trace writes the dummy branch packet
    uint32_t failCount = 0;        // GetTrcFpgaAllBlockCycle answers with this code when non-zero
    uint32_t failMemBlockCall = 0;  // this call of GetTrcFpgaMemBlock (1-based) answers 0x7F000000
    uint32_t memBlockCalls = 0;
    std::optional<uint32_t> totalOverride;  // a total that differs from the block counts
    uint32_t buf2memCalls = 0, blockReads = 0;

    uint32_t blocks() const { return uint32_t(img_.memory.size() / 2048); }

    uint32_t GetTrcFpgaStatInfo(FpgaStatus* s) override
    {
        *s = status;
        return 0;
    }
    uint32_t StopTrace(bool dummyPacket, bool* dummyWritten) override
    {
        *dummyWritten = dummyPacket && dummyWrites;
        status.running = false;
        return 0;
    }
    uint32_t ClrTrcFpgaStatus() override { return 0; }
    uint32_t GetTrcDurraMemTmwa(uint32_t* w) override
    {
        *w = img_.w;
        return 0;
    }
    uint32_t GetTrcFpgaTmwba(uint32_t* x) override
    {
        *x = img_.x;
        return 0;
    }
    uint32_t SetTrcFpgaBuf2Mem(uint32_t* w, uint32_t* x) override
    {
        ++buf2memCalls;
        // The buffer goes to the block being written; the rest of it is zero.
        uint8_t* block = &img_.memory[size_t(img_.w) * 2048];
        for (size_t k = 0; k < img_.buffer.size(); k += 2) {
            const uint16_t early = img_.buffer[k], late = k + 1 < img_.buffer.size() ? img_.buffer[k + 1] : 0;
            uint8_t* unit = block + 2 * k;
            unit[0] = uint8_t(late >> 8);
            unit[1] = uint8_t(late);
            unit[2] = uint8_t(early >> 8);
            unit[3] = uint8_t(early);
            if ((early & 0xF000) == 0x1000)
                ++img_.blockCycles[img_.w];
            if ((late & 0xF000) == 0x1000)
                ++img_.blockCycles[img_.w];
        }
        img_.buffer.clear();
        img_.w = (img_.w + 1) % blocks();
        img_.x = 0;
        *w = img_.w;
        *x = 0;
        return 0;
    }
    uint32_t GetTrcFpgaBuffData(uint32_t x, uint16_t* slots) override
    {
        const size_t n = std::min<size_t>(img_.buffer.size(), 2 * size_t(x & 0x1FF));
        for (size_t k = 0; k < n; ++k)
            slots[2 * k] = img_.buffer[k];
        return 0;
    }
    uint32_t GetTrcFpgaAllBlockCycle(uint32_t* total) override
    {
        uint32_t sum = 0;
        for (uint32_t c : img_.blockCycles)
            sum += c;
        *total = totalOverride.value_or(sum);
        return failCount;
    }
    uint32_t GetTrcFpgaAllBlockCycleIndex(uint32_t lastBlock, std::vector<uint32_t>* counts) override
    {
        counts->assign(img_.blockCycles.begin(), img_.blockCycles.begin() + std::min<size_t>(lastBlock + 1, blocks()));
        return 0;
    }
    uint32_t GetTrcFpgaMemBlock(uint32_t first, uint32_t last, uint16_t* slots) override
    {
        if (++memBlockCalls == failMemBlockCall) {
            return 0x7F000000;
        }
        for (uint32_t b = first; b <= last; ++b, slots += blockSlots_) {
            ++blockReads;
            const uint8_t* block = &img_.memory[size_t(b % blocks()) * 2048];
            for (uint32_t u = 0; u < 512; ++u) {
                const uint8_t* unit = block + 4 * u;
                slots[4 * u] = uint16_t((unit[2] << 8) | unit[3]);
                slots[4 * u + 1] = 0;
                slots[4 * u + 2] = uint16_t((unit[0] << 8) | unit[1]);
                slots[4 * u + 3] = 0;
            }
        }
        return 0;
    }

    // Every block in recording order followed by the buffer, as one slot array.
    std::vector<uint16_t> RecordedSlots(bool wrapped)
    {
        std::vector<uint16_t> slots(size_t(blocks()) * blockSlots_ + 2 * img_.buffer.size() + 2, 0);
        const uint32_t n = blocks(), first = wrapped ? img_.w : 0, count = wrapped ? n : img_.w;
        for (uint32_t k = 0; k < count; ++k)
            GetTrcFpgaMemBlock((first + k) % n, (first + k) % n, &slots[size_t(k) * blockSlots_]);
        GetTrcFpgaBuffData(img_.x, &slots[size_t(count) * blockSlots_]);
        slots.resize(size_t(count) * blockSlots_ + 2 * img_.buffer.size() + 2);
        return slots;
    }

private:
    FirstGenTraceEncoder::Image img_;
    uint32_t blockSlots_;
};

}  // namespace emusim
