/*
 * Connects the trace count and read-out of fgtrc to the emulator and to the trace mode now set. A
 * port object forwards their hardware requests to the global trace operations, narrowing buffer
 * addresses to 16 bits on the way. The count leaves its cycle index, decoder state and last cycle
 * in one static object, and the read-out works from that object. A count therefore has to come
 * before a read-out, and a new count replaces what later reads rely on.
 */
#include <cstring>
#include <vector>

#include "base/FirstGenServices.h"
#include "base/QmxResult.h"
#include "debug/OcdReg.h"
#include "debug/TrcFpga.h"
#include "debug/TrcFpgaReg.h"
#include "debug/TrcRead.h"
#include "debug/TrcSet.h"
#include "firstgen/TraceControl.h"
#include "firstgen/trace/TrcCycleIndex.h"
#include "firstgen/trace/TrcReadOut.h"

// The Durra's external trace memory behind the count and the read-out: the
// emulator's FPGA reached through the library's trace-hardware operations,
// and the cycle index a count leaves for the reads after it.
namespace firstgen {

namespace {

class FpgaTracePort : public fgtrc::TraceMemoryPort {
public:
    uint32_t GetTrcFpgaStatInfo(FpgaStatus* status) override
    {
        int32_t running = 0, state = 0, full = 0, flag7 = 0;
        if (uint32_t r = ::GetTrcFpgaStatInfo(&running, &state, &full, &flag7)) {
            return r;
        }
        *status = {running != 0, uint8_t(state), full != 0, flag7 != 0};
        return qmx::kOk;
    }
    uint32_t StopTrace(bool dummyPacket, bool* dummyWritten) override
    {
        // The flag may still be set from an earlier stop, so it is cleared first; a 1 after the
        // call then belongs to this stop.
        trace::ClrSetDummyPktBtr1();
        const uint32_t r = DO_SetORVTRSTP(1, dummyPacket ? 1 : 0);
        *dummyWritten = trace::GetSetDummyPktBtr1() == 1;
        return r;
    }
    uint32_t ClrTrcFpgaStatus() override { return ::ClrTrcFpgaStatus(); }
    uint32_t GetTrcDurraMemTmwa(uint32_t* w) override { return Read16(::GetTrcDurraMemTmwa, w); }
    uint32_t GetTrcFpgaTmwba(uint32_t* x) override { return Read16(::GetTrcFpgaTmwba, x); }
    uint32_t SetTrcFpgaBuf2Mem(uint32_t* w, uint32_t* x) override
    {
        // The operation takes pointers to 16-bit values, so narrowed copies go in and are widened
        // back into w and x, also when it fails.
        uint16_t memory = uint16_t(*w), buffer = uint16_t(*x);
        const uint32_t r = ::SetTrcFpgaBuf2Mem(&memory, &buffer);
        *w = memory;
        *x = buffer;
        return r;
    }
    uint32_t GetTrcFpgaBuffData(uint32_t x, uint16_t* slots) override
    {
        return ::GetTrcFpgaBuffData(uint16_t(x), slots, 0);
    }
    uint32_t GetTrcFpgaAllBlockCycle(uint32_t* total) override { return ReadTrcFpgaAllBlockCycle(total); }
    uint32_t GetTrcFpgaAllBlockCycleIndex(uint32_t lastBlock, std::vector<uint32_t>* counts) override
    {
        uint64_t sum = 0;
        counts->clear();
        return ::GetTrcFpgaAllBlockCycleIndex(lastBlock, &sum, counts);
    }
    uint32_t GetTrcFpgaMemBlock(uint32_t first, uint32_t last, uint16_t* slots) override
    {
        return ::GetTrcFpgaMemBlock(first, last, TraceBlocksPacked(), slots);
    }

private:
    static uint32_t Read16(uint32_t (*read)(uint16_t*), uint32_t* out)
    {
        // *out keeps its old value when the read fails.
        uint16_t v = 0;
        if (uint32_t r = read(&v)) {
            return r;
        }
        *out = v;
        return qmx::kOk;
    }
};

// What the last count left: the index, the decoder state and its last cycle.
struct CountState {
    fgtrc::CycleIndex index;
    fgtrc::DecoderState decoder;
    uint32_t lastCycle = fgtrc::kNone;
};
CountState& Counted()
{
    static CountState state;
    return state;
}

fgtrc::TraceGeometry Geometry()
{
    fgtrc::TraceGeometry geo;
    geo.blockEnd = getBlockEnd();
    geo.blockSlots = GetRdBufSizeTraceBlock();
    geo.dummyArmed = trace::GetDummyPktArmed() == 1;
    return geo;
}

fgtrc::DecodeSetup Setup()
{
    QMXORV_RM_DATA rm{};
    // The mode data has to hold at least sizeof rm.word bytes.
    std::memcpy(rm.word, GetRmDataInfo().data(), sizeof rm.word);
    return fgtrc::DecodeSetupFor(rm, ocd::FwField(24) != 0);
}

}  // namespace

uint32_t getTraceCycle(QMXORV_RCY_DATA* cycles)
{
    FpgaTracePort port;
    CountState& c = Counted();
    const fgtrc::TraceGeometry geo = Geometry();
    const fgtrc::DecodeSetup setup = Setup();
    // Cleared before the count so that a failed one does not leave the last cycle of an earlier
    // trace; the index and decoder are reset inside the count itself.
    c.lastCycle = fgtrc::kNone;
    if (uint32_t r = fgtrc::getTraceCycle(port, geo, setup, c.decoder, c.index, cycles)) {
        return r;
    }
    c.lastCycle = cycles->last;
    return qmx::kOk;
}

// Geometry and mode are read afresh while the index dates from the last count, so both must still
// describe the same trace.
uint32_t getORVCls3RD(uint32_t start, uint32_t end, QMXORV_RD_DATA* records)
{
    FpgaTracePort port;
    CountState& c = Counted();
    const fgtrc::TraceGeometry geo = Geometry();
    const fgtrc::DecodeSetup setup = Setup();
    fgtrc::ReadOut ro{port, geo, setup, c.decoder, c.index, c.lastCycle};
    uint32_t written = 0;
    return fgtrc::getORVCls3RD(ro, start, end, records, &written);
}

}  // namespace firstgen
