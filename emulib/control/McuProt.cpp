/*
 * Exchanges run-control, register, status, power and reset commands with the emulator. A command
 * word goes out, then its parameters, then the reply is read in a fixed order: status, data, halt
 * code. Reply fields have no tags, so a field must be read even when its value is dropped, or the
 * next read would take the wrong bytes. Register commands work on the shared register caches,
 * which callers fill before a send and look at after a read. Several functions write results as
 * they arrive, so on an error the output may be partly new.
 */
#include "control/McuProt.h"

#include <cstring>

#include "base/QmxResult.h"
#include "base/Variant.h"
#include "link/ComCtrl.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/RegCache.h"
#include "mcu/RunState.h"
#include "debug/TrcSet.h"

using namespace mcu;

namespace {

uint32_t Got(uint32_t transportResult) { return transportResult == 1 ? qmx::kOk : qmx::kErrTransport; }
uint32_t Get8(uint8_t* v) { return Got(GetData1(v)); }
uint32_t Get16(uint16_t* v) { return Got(GetData2(v)); }
uint32_t Get32(uint32_t* v) { return Got(GetData4(v)); }

}  // namespace

// Zero is success, as in the other functions here. The values go out before the status is read, so
// the target's verdict covers the whole set.
uint32_t SendRegWords(uint16_t word, const uint32_t* values, uint32_t count)
{
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (uint32_t r = ProtPut(PutData4(values[i]))) {
            return r;
        }
    }
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    return ProtRcvHaltCode();
}

uint32_t ReadRegWords(uint16_t word, uint16_t index, uint32_t* values, uint32_t count)
{
    // Refused before any traffic, as a single value is stored at values[index]. The all-registers
    // index is exempt because it would otherwise fail as out of range.
    if (index != reg::kAll && index >= count) {
        return qmx::kErrArgument;
    }
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{index, 2}})) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    // One loop serves both cases: index 5 runs from 5 to 6 and fills only values[5], while the all
    // index runs from 0 to count.
    const uint32_t first = index == reg::kAll ? 0 : index;
    const uint32_t last = index == reg::kAll ? count : index + 1u;
    for (uint32_t i = first; i < last; ++i) {
        if (uint32_t r = Get32(&values[i])) {
            return r;
        }
    }
    return ProtRcvHaltCode();
}

namespace {

bool HasAccumulators() { return Le32(GetMcuInfoDataORV().data(), info::kFpuKind) == 2; }

// The step and go-to-address replies: a word the library does not use, the
// program counter, the caller's half-word and field 4.
uint32_t StepReply(uint16_t word, QMXDurra_STEP_DATA* record, uint16_t* half)
{
    const uint32_t status = ProtGetStatus(word);
    // An unknown status is taken as a target that is still running. No reply data and no halt code
    // are read then, and pc, length and the half-word keep their old contents.
    if (status == qmx::kErrUnknownStatus) {
        record->running = 1;
        return qmx::kOk;
    }
    if (status != 0) {
        return status;
    }
    uint32_t unused = 0;
    uint16_t field4 = 0;
    // Read only to move past it to the program counter.
    if (uint32_t r = Get32(&unused)) {
        return r;
    }
    if (uint32_t r = Get32(&record->pc)) {
        return r;
    }
    if (uint32_t r = Get16(half)) {
        return r;
    }
    if (uint32_t r = Get16(&field4)) {
        return r;
    }
    record->length = field4;
    return ProtRcvHaltCode();
}

// Only 1 counts as set; a byte of 2 gives 0.
uint32_t Flag1(uint8_t b) { return b == 1 ? 1 : 0; }

// Reads one debug-interface part of the status reply: four flags, a byte, a 32-bit clock and three
// half-words, 15 bytes in all. All of them are read whatever the two switches say; the switches
// only choose what is stored. The clock and the first half-word share slot 5, so a caller keeps
// one or the other, and keeping the values needs an array of eight.
uint32_t InterfacePart(uint32_t* part, bool clockKept, bool valuesKept)
{
    uint8_t b = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (uint32_t r = Get8(&b)) {
            return r;
        }
        part[i] = Flag1(b);
    }
    if (uint32_t r = Get8(&b)) {
        return r;
    }
    part[4] = b;
    uint32_t clock = 0;
    if (uint32_t r = Get32(&clock)) {
        return r;
    }
    if (clockKept) {
        part[5] = clock;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        uint16_t v = 0;
        if (uint32_t r = Get16(&v)) {
            return r;
        }
        if (valuesKept) {
            part[5 + i] = v;
        }
    }
    return qmx::kOk;
}

// Copies the bit pattern without converting the number, so 1.0f becomes 0x3F800000 and not 1.
uint32_t FloatBits(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

}  // namespace

uint32_t PROT_MCU_GO(uint8_t mode)
{
    // Only the Veska is sent the mode; for other emulators the argument is dropped.
    if (CachedEmulatorType() == emu::kVeska) {
        return ProtCommand(kCmdGo, {{mode, 1}});
    }
    return ProtCommand(kCmdGo);
}

uint32_t PROT_GetORVPROG(QMXORV_PROG_DATA* record)
{
    if (getFirstConnectInfo() == 0) {
        return qmx::kErrNotConnected;
    }
    if (uint32_t r = ProtSendCmd(kCmdProg)) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdProg)) {
        return r;
    }
    // The fields are collected in a local, so a failed read leaves the caller's record as it was.
    QMXORV_PROG_DATA got{};
    for (uint32_t* word : {&got.running, &got.pc, &got.word3}) {
        if (uint32_t r = Get32(word)) {
            return r;
        }
    }
    for (uint16_t* half : {&got.half4, &got.half5}) {
        if (uint32_t r = Get16(half)) {
            return r;
        }
    }
    if (uint32_t r = Get32(&got.word6)) {
        return r;
    }
    *record = got;
    // The record is already filled at this point, so an error from the halt code comes with new
    // data.
    return ProtRcvHaltCode();
}

uint32_t PROT_MCU_STOP() { return ProtCommand(kCmdStop); }

uint32_t PROT_MCU_GetORVBRKF(uint32_t* cause, uint8_t* pattern, uint8_t* byte1, uint8_t* byte2)
{
    if (uint32_t r = ProtSendCmd(kCmdBrkf)) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdBrkf)) {
        return r;
    }
    if (uint32_t r = Get32(cause)) {
        return r;
    }
    for (uint8_t* b : {pattern, byte1, byte2}) {
        if (uint32_t r = Get8(b)) {
            return r;
        }
    }
    return ProtRcvHaltCode();
}

uint32_t PROT_MCU_STEP(uint16_t control, uint8_t order, uint8_t flag, QMXDurra_STEP_DATA* record, uint16_t* half)
{
    // StepReply only ever sets running to 1, so it has to be cleared before the exchange.
    record->running = 0;
    record->classReturn = 0;
    record->classCallOrBreak = 0;
    if (uint32_t r = ProtSendCmd(kCmdStep)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{control, 2}, {order, 1}, {flag, 1}})) {
        return r;
    }
    return StepReply(kCmdStep, record, half);
}

uint32_t PROT_MCU_GPBA(uint32_t stop, uint8_t order, QMXDurra_STEP_DATA* record, uint16_t* half)
{
    record->running = 0;
    if (uint32_t r = ProtSendCmd(kCmdGpba)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{stop, 4}, {order, 1}})) {
        return r;
    }
    return StepReply(kCmdGpba, record, half);
}

uint32_t PROT_MCU_SetORVXREG() { return SendRegWords(kCmdSetXReg, GetRegData_ORV().value, reg::kSetCount); }
uint32_t PROT_MCU_GetORVXREG(uint16_t index)
{
    // Values land straight in the cache, so a read of all registers that fails halfway leaves new
    // and old values mixed.
    return ReadRegWords(kCmdGetXReg, index, GetRegData_ORV().value, reg::kSetCount);
}

uint32_t PROT_MCU_SetRunXREG()
{
    if constexpr (qmx::kFirstVersion) {
        return PROT_MCU_SetORVXREG();
    } else {
        // The untaken branch of if constexpr does not need its callee to be defined, so the first
        // version links without the second set's functions.
        return PROT_MCU_SetORVXREG2();
    }
}
uint32_t PROT_MCU_GetRunXREG()
{
    if constexpr (qmx::kFirstVersion) {
        return PROT_MCU_GetORVXREG(reg::kAll);
    } else {
        return PROT_MCU_GetORVXREG2(reg::kAll);
    }
}

uint32_t PROT_MCU_SetORVAREG()
{
    // An MCU without accumulators counts as success with no traffic, so callers need not test for
    // them.
    return HasAccumulators() ? SendRegWords(kCmdSetAReg, GetARegData_ORV().value, reg::kAccCount) : qmx::kOk;
}
uint32_t PROT_MCU_GetORVAREG(uint16_t index)
{
    return HasAccumulators() ? ReadRegWords(kCmdGetAReg, index, GetARegData_ORV().value, reg::kAccCount) : qmx::kOk;
}

uint32_t PROT_MCU_SetREGBANK(const QMXORV_REGBANK_DATA& bank)
{
    if (uint32_t r = ProtSendCmd(kCmdSetRegBank)) {
        return r;
    }
    if (uint32_t r = ProtPut(PutData1(bank.bank))) {
        return r;
    }
    for (uint32_t i = 0; i < reg::kBankRegs; ++i) {
        uint32_t v;
        // The registers start right after the one-byte bank number, at offsets 1, 5, 9 and so on.
        // These are unaligned for 32-bit access, hence the copy through memcpy.
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&bank) + 1 + 4 * i, 4);
        if (uint32_t r = ProtPut(PutData4(v))) {
            return r;
        }
    }
    if (uint32_t r = ProtGetStatus(kCmdSetRegBank)) {
        return r;
    }
    return ProtRcvHaltCode();
}

uint32_t PROT_MCU_GetREGBANK(QMXORV_REGBANK_DATA* bank)
{
    if (uint32_t r = ProtSendCmd(kCmdGetRegBank)) {
        return r;
    }
    // The bank number is an input: the caller sets it in the record to choose the bank to read.
    if (uint32_t r = ProtPut(PutData1(bank->bank))) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdGetRegBank)) {
        return r;
    }
    // Registers land in the caller's record as they arrive.
    for (uint32_t i = 0; i < reg::kBankRegs; ++i) {
        uint32_t v = 0;
        if (uint32_t r = Get32(&v)) {
            return r;
        }
        std::memcpy(reinterpret_cast<uint8_t*>(bank) + 1 + 4 * i, &v, 4);
    }
    return ProtRcvHaltCode();
}

uint32_t PROT_MCU_REST() { return ProtCommand(kCmdRest); }
uint32_t PROT_MCU_DBGREST() { return ProtCommand(kCmdDbgRest); }

uint32_t PROT_MCU_SREST(uint8_t* status)
{
    if (uint32_t r = ProtSendCmd(kCmdSrest)) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdSrest)) {
        return r;
    }
    // A zero return only means that the exchange worked. The reset's own outcome is this byte,
    // which DO_SREST checks: 1 is success, 2 a refusal.
    if (uint32_t r = Get8(status)) {
        return r;
    }
    return ProtRcvHaltCode();
}

// The mask goes to the emulator and also steers the parsing, so both must agree on which parts the
// reply holds. They are read in this order: MCU state, emulator part, one interface part, I/O
// register part. Parts not asked for come back as zero.
uint32_t PROT_MCU_GetORVSTAT(uint32_t mask, StatusParts* parts)
{
    if (uint32_t r = ProtSendCmd(kCmdStatus)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{mask, 4}})) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdStatus)) {
        return r;
    }
    StatusParts got;
    if (uint32_t r = Get8(&got.mcuState)) {
        return r;
    }
    if ((mask & statpart::kEml) != 0) {
        uint8_t first = 0, flag = 0;
        uint16_t voltage = 0;
        uint32_t clock = 0, unused = 0;
        // The chain stops at the first failed read and r keeps its error. It takes 16 bytes in
        // wire order; one word is dropped.
        if (uint32_t r = Get8(&first); r != 0 || (r = Get16(&voltage)) != 0 || (r = Get8(&flag)) != 0 ||
                                       (r = Get32(&clock)) != 0 || (r = Get32(&unused)) != 0 ||
                                       (r = Get32(&got.eml[5])) != 0) {
            return r;
        }
        got.eml[0] = Flag1(first);
        got.eml[1] = FloatBits(ConvUvccVal(voltage, CachedEmulatorType()));
        // Voltage and clock are floats kept as bit patterns in the integer array; readers must
        // copy the bits back.
        got.eml[2] = flag == 0 ? 0 : 1;
        got.eml[3] = FloatBits(GetTRCLKCalc(clock));
        got.eml[4] = GetMcuRunState() == 1 ? 1 : 0;
    }
    // At most one interface part is read, chosen in the order JTAG, WISP, SWD. A mask of 18 (JTAG
    // and SWD) therefore reads JTAG only.
    uint32_t* interface = nullptr;
    if ((mask & statpart::kJtag) != 0) {
        interface = got.jtag;
    } else if ((mask & statpart::kWisp) != 0) {
        interface = got.wisp;
    } else if ((mask & statpart::kSwd) != 0) {
        interface = got.swd;
    }
    if (interface != nullptr) {
        const bool wisp = interface == got.wisp;
        if (uint32_t r = InterfacePart(interface, !wisp, wisp)) {
            return r;
        }
        // The interface's fourth flag can raise the running state taken from the library's own
        // record, but does not clear it.
        if ((mask & statpart::kEml) != 0 && interface[3] == 1) {
            got.eml[4] = 1;
        }
    }
    if ((mask & statpart::kSfr) != 0) {
        uint8_t b = 0;
        if (uint32_t r = Get8(&b)) {
            return r;
        }
        const uint32_t endian = Flag1(b);
        // The 15 bytes are packed: byte order as a 32-bit value at 0, single bytes at 4 to 6, and
        // 32-bit values at 7 and 11.
        std::memcpy(got.sfr, &endian, 4);
        for (uint32_t i = 4; i < 7; ++i) {
            if (uint32_t r = Get8(&got.sfr[i])) {
                return r;
            }
        }
        for (uint32_t at : {7u, 11u}) {
            uint32_t v = 0;
            if (uint32_t r = Get32(&v)) {
                return r;
            }
            std::memcpy(got.sfr + at, &v, 4);
        }
    }
    // The older emulators' reply ends after the I/O register part.
    if constexpr (!qmx::kFirstVersion) {
        uint8_t wait = 0;
        if (uint32_t r = Get8(&wait)) {
            return r;
        }
        got.waitState = wait;
        if (uint32_t r = Get8(&got.bootStatus)) {
            return r;
        }
    }
    *parts = got;
    return ProtRcvHaltCode();
}

uint32_t PROT_ORVHPON(uint8_t mode, uint8_t processorMode, uint8_t resetMode)
{
    return ProtCommand(kCmdHpon, {{mode, 1}, {processorMode, 1}, {resetMode, 1}});
}

uint32_t PROT_DurraSetHotPlug() { return ProtCommand(kCmdHotPlug); }

uint32_t PROT_ORVIDCODE(const uint8_t* code, uint8_t* result)
{
    if (uint32_t r = ProtSendCmd(kCmdIdCode)) {
        return r;
    }
    // The code is always sent as 16 bytes, so the caller's buffer must hold that many.
    if (uint32_t r = ProtPut(PutDataN(16, code))) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdIdCode)) {
        return r;
    }
    if (uint32_t r = Get8(result)) {
        return r;
    }
    return ProtRcvHaltCode();
}
