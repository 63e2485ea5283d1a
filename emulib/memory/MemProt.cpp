#include "memory/MemProt.h"

#include "base/QmxResult.h"
#include "link/ComCtrl.h"
#include "link/ProtCommon.h"
#include "mcu/WireBytes.h"

// The byte order of a unit on the wire. A 2- or 4-byte unit of the memory
// read, fill and write commands (DMA and CPU modes) travels in the byte order
// the command's endian byte names, 0 least significant byte first, 1 most
// significant byte first; the target holds it in its area's own order. A
// command that names its area's order therefore carries each unit's bytes in
// target address order, as the target holds them, and the emulator converts
// nothing; one that names the other order has every unit reversed by the
// emulator (the code path's byte order 0 in a big-endian area lands code at
// its mirrored places). The direct read brings each unit least significant
// byte first in either order; the flash write sends its units most
// significant byte first. The external-flash write program is written and
// read back in byte order 0 whatever its work RAM's order, so that the
// image its access size arranged lands in one layout; the save and restore
// of that work RAM name the area's order, and give back the bytes as they
// lay. The library's own conversions are those between the caller's view (a
// word or long unit as its value, most significant byte first) and the
// target's order: nothing else may reverse a unit again.

namespace {

constexpr uint8_t kDma = 0;
constexpr uint8_t kCpu = 1;

struct Areas {
    uint32_t count;
    const uint32_t* starts;
    uint32_t oneSize;
    const QMXENM_MACCESS_SIZE* sizes;
    uint32_t oneCount;
    const uint32_t* counts;
    QMXENM_MACCESS_SIZE Size(uint32_t i) const { return sizes[oneSize == 1 ? 0 : i]; }
    uint32_t Units(uint32_t i) const { return counts[oneCount == 1 ? 0 : i]; }
    uint64_t Bytes(uint32_t i) const { return uint64_t(Units(i)) * AccessUnit(Size(i)); }
};

void PutArea(WireBytes& w, const Areas& a, uint32_t i)
{
    w.Put8(a.Size(i));
    w.Put24(a.Units(i));
    w.Put32(a.starts[i]);
}

// The memory read; the direct read (no mode) sends neither mode nor endian byte.
uint32_t Read(uint16_t word, uint8_t mode, const Areas& a, uint8_t* buffer, uint8_t endian)
{
    if (a.count == 0) {
        return qmx::kOk;
    }
    WireBytes w;
    if (word == kCmdMemRead) {
        w.Put8(mode);
        w.Put8(endian);
    }
    w.Put16(a.count);
    for (uint32_t i = 0; i < a.count; ++i) {
        PutArea(w, a, i);
    }
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    if (uint32_t r = ProtPut(PutDataN(uint32_t(w.Bytes().size()), w.Bytes().data()))) {
        return r;
    }
    uint64_t replyData = 0;
    for (uint32_t i = 0; i < a.count; ++i) {
        replyData += a.Bytes(i);
    }
    ExpectReply(kReadReplyFrame + replyData);
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    uint16_t reserved = 0;
    if (uint32_t r = ProtPut(GetData2(&reserved))) {
        return r;
    }
    for (uint32_t i = 0; i < a.count; ++i) {
        const uint64_t bytes = a.Bytes(i);
        if (bytes != 0) {
            if (uint32_t r = ProtPut(GetDataN(uint32_t(bytes), buffer))) {
                return r;
            }
        }
        buffer += bytes;
    }
    return ProtRcvHaltCode();
}

uint32_t Fill(uint8_t mode, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, uint32_t patternLength,
              const uint8_t* pattern, QMX_VERIFYERR_DATA* record, uint8_t endian)
{
    if (units == 0) {
        return qmx::kOk;
    }
    WireBytes w;
    w.Put8(mode);
    w.Put8(endian);
    w.Put8(0);
    w.Put8(size);
    w.Put24(units);
    w.Put32(start);
    w.Put16(patternLength);
    w.Append(pattern, patternLength);
    const uint32_t r = ProtCommandBytes(kCmdMemFill, w);
    if (r == 0 && record != nullptr) {
        record->result = 0;
    }
    return r;
}

uint32_t Write(uint8_t mode, const Areas& a, uint32_t sameData, const uint8_t* data, QMX_VERIFYERR_DATA* record,
               uint8_t endian)
{
    WireBytes w;
    w.Put8(mode);
    w.Put8(endian);
    w.Put8(0);
    w.Put16(0);
    w.Put16(a.count);
    for (uint32_t i = 0; i < a.count; ++i) {
        PutArea(w, a, i);
        w.Append(data, size_t(a.Bytes(i)));
        if (sameData != 1) {
            data += a.Bytes(i);
        }
    }
    const uint32_t r = ProtCommandBytes(kCmdMemWrite, w);
    if (r == 0 && record != nullptr) {
        record->result = 0;
    }
    return r;
}

}  // namespace

uint32_t AccessUnit(QMXENM_MACCESS_SIZE size) { return size == 0 ? 1 : size == 1 ? 2 : 4; }

void OffsetStartAddr(QMXENM_MACCESS_SIZE size, uint32_t address, uint32_t* out)
{
    const uint32_t offset = address & 3;
    if (size == 0) {
        *out = (address & ~3u) | (3 - offset);
    } else if (size == 1) {
        if (offset == 0 || offset == 2) {
            *out = address ^ 2;
        }
    } else {
        *out = address;
    }
}

uint32_t PROT_MCU_DUMP(uint32_t areas, const uint32_t* starts, uint32_t oneSize, const QMXENM_MACCESS_SIZE* sizes,
                       uint32_t oneCount, const uint32_t* counts, uint8_t* buffer, uint8_t endian)
{
    return Read(kCmdMemRead, kDma, {areas, starts, oneSize, sizes, oneCount, counts}, buffer, endian);
}

uint32_t PROT_MCU_CPUDUMP(uint32_t areas, const uint32_t* starts, uint32_t oneSize, const QMXENM_MACCESS_SIZE* sizes,
                          uint32_t oneCount, const uint32_t* counts, uint8_t* buffer, uint8_t endian)
{
    return Read(kCmdMemRead, kCpu, {areas, starts, oneSize, sizes, oneCount, counts}, buffer, endian);
}

uint32_t PROT_MCU_DDUMP(uint32_t areas, const uint32_t* starts, uint32_t oneSize, const QMXENM_MACCESS_SIZE* sizes,
                        uint32_t oneCount, const uint32_t* counts, uint8_t* buffer)
{
    return Read(kCmdMemReadDirect, kDma, {areas, starts, oneSize, sizes, oneCount, counts}, buffer, 0);
}

// The verify setting is not sent: the library verifies by reading back.
uint32_t PROT_MCU_FILL(QMXENM_VERIFY_SET, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units,
                       uint32_t patternLength, const uint8_t* pattern, QMX_VERIFYERR_DATA* record, uint8_t endian)
{
    return Fill(kDma, start, size, units, patternLength, pattern, record, endian);
}

uint32_t PROT_MCU_CPUFILL(QMXENM_VERIFY_SET, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units,
                          uint32_t patternLength, const uint8_t* pattern, QMX_VERIFYERR_DATA* record, uint8_t endian)
{
    return Fill(kCpu, start, size, units, patternLength, pattern, record, endian);
}

uint32_t PROT_MCU_WRITE(QMXENM_VERIFY_SET, uint32_t areas, const uint32_t* starts, uint32_t oneSize,
                        const QMXENM_MACCESS_SIZE* sizes, uint32_t oneCount, const uint32_t* counts, uint32_t sameData,
                        const uint8_t* data, QMX_VERIFYERR_DATA* record, uint8_t endian)
{
    return Write(kDma, {areas, starts, oneSize, sizes, oneCount, counts}, sameData, data, record, endian);
}

uint32_t PROT_MCU_CPUWRITE(QMXENM_VERIFY_SET, uint32_t areas, const uint32_t* starts, uint32_t oneSize,
                           const QMXENM_MACCESS_SIZE* sizes, uint32_t oneCount, const uint32_t* counts,
                           uint32_t sameData, const uint8_t* data, QMX_VERIFYERR_DATA* record, uint8_t endian)
{
    return Write(kCpu, {areas, starts, oneSize, sizes, oneCount, counts}, sameData, data, record, endian);
}
