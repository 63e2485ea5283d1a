#pragma once

#include <cstdint>

#include "firstgen/trace/TrcCycleIndex.h"

// Reading decoded records of a cycle range out of the Durra's external
// trace memory. Compressed addresses and time stamps complete from the last
// full values before the first cycle asked for, which may lie many blocks
// earlier: the read searches backwards, first in the data it read, then
// block by block through trace memory back to its oldest block, until every
// traced base is known.
namespace fgtrc {

// The block whose index entry covers `cycle`: the first from `from` to
// `to`, else the first from 0 to the end block, else the end block when the
// buffer's entry covers it (that entry's last cycle is then the end
// block's). 0x01000000 when none does.
uint32_t getTrcIndex(CycleIndex& ix, uint32_t blockEnd, uint32_t cycle, uint32_t from, uint32_t to, uint32_t* block);

// What a read-out works with besides the port.
struct ReadOut {
    TraceMemoryPort& port;
    const TraceGeometry& geo;
    const DecodeSetup& setup;
    DecoderState& st;
    CycleIndex& ix;
    uint32_t lastCycle;  // the count's last cycle
};

// Records of cycles start to end into records[0..end - start]; *written
// tells how many the data held. Records past those are cleared, so none
// keeps what the caller's buffer held before. A failed read ends with its
// code and a cycle no index entry covers is 0x01000000, both with the
// records untouched.
uint32_t getORVCls3RD(ReadOut& ro, uint32_t start, uint32_t end, QMXORV_RD_DATA* records, uint32_t* written);

}  // namespace fgtrc
