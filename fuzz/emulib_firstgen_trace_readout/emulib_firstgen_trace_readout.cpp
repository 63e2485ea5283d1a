// Feeds fuzzed bytes as what the Durra's trace FPGA holds and reports (its
// status, write addresses, per-block cycle counts, memory blocks and
// buffer) to a cycle count and then to record read-outs of the ranges the
// count gave, the buffer's among them: a read-out either succeeds or
// refuses the range, writes no more records than were asked for, clears
// every record it did not write when it succeeds, and touches none when it
// refuses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "firstgen/trace/TrcReadOut.h"
#include "sim/emu/FirstGenTracePort.h"

namespace {

// Input: blocks (1-8), status bits, w, x, width selector, then per block
// its cycle count, then memory bytes and buffer entries as far as the input
// goes (zero after its end).
struct Input {
    Input(const uint8_t* data, size_t size) : data_(data), size_(size)
    {
        const uint32_t blocks = 1 + Byte() % 8;
        const uint8_t flags = Byte();
        status = {(flags & 1) != 0, uint8_t((flags >> 1) & 7), (flags & 0x10) != 0, (flags & 0x20) != 0};
        image.full = status.full;
        image.w = Byte() % (blocks + 2);
        image.x = uint32_t(Byte()) << 1 | (Byte() & 1);
        wide = (Byte() & 1) != 0;
        for (uint32_t b = 0; b < blocks; ++b) {
            image.blockCycles.push_back(Byte() % 64);
        }
        image.memory.resize(size_t(blocks) * 2048);
        for (uint8_t& m : image.memory) {
            m = Byte();
        }
        for (uint32_t k = 0; k < 1024; ++k) {
            image.buffer.push_back(uint16_t(Byte() << 8 | Byte()));
        }
    }

    emusim::FirstGenTraceEncoder::Image image;
    fgtrc::TraceMemoryPort::FpgaStatus status;
    bool wide = false;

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
    QMXORV_RD_DATA left{};
    if (r != 0) {
        std::memset(&left, 0xA5, sizeof left);
    }
    for (size_t i = written; i < rd.size(); ++i) {
        if (std::memcmp(&rd[i], &left, sizeof left) != 0) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Input in(data, size);
    emusim::FirstGenTracePort port(in.image);
    port.status = in.status;
    fgtrc::TraceGeometry geo;
    geo.blockEnd = port.blocks() - 1;
    fgtrc::DecodeSetup setup;
    // Branches, data and time stamps searched; the input's last byte adds
    // the data addresses and IDNT2 nibbles to what the records carry (bit 0)
    // and arms the dummy packet at the start of the data (bit 1).
    setup.traceInfo = fgtrc::kInfoBranchAddr | fgtrc::kInfoSearchDataAddr | fgtrc::kInfoTimeStamp;
    const uint8_t last = size > 0 ? data[size - 1] : 0;
    if ((last & 1) != 0) {
        setup.traceInfo |= fgtrc::kInfoDataAddr | fgtrc::kInfoDataIdnt2;
    }
    geo.dummyArmed = (last & 2) != 0;
    setup.widthField = in.wide ? 0x2000 : 0;
    fgtrc::DecoderState st;
    fgtrc::CycleIndex ix;
    QMXORV_RCY_DATA cycles{};
    if (fgtrc::getTraceCycle(port, geo, setup, st, ix, &cycles) != 0 || cycles.last == fgtrc::kNone) {
        return 0;
    }
    fgtrc::ReadOut ro{port, geo, setup, st, ix, cycles.last};
    const uint32_t end = std::min<uint32_t>(cycles.last, 4095);
    CheckRange(ro, 0, end);
    CheckRange(ro, end / 2, end);
    CheckRange(ro, end, end + 3);
    // From the newest data on, whose bases the walk back may look for in
    // every block down to the oldest.
    const fgtrc::CycleRange& newest = ix.index[geo.blockEnd + 1];
    if (!newest.empty() && newest.first <= end) {
        CheckRange(ro, newest.first, end);
    }
    return 0;
}
