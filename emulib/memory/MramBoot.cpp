/*
 * Programs the MRAM download list through the MCU's boot connection. WriteMramDownload drives the
 * run: WriteMramStart refuses unsuitable MCU states, saves the work RAM at level 2 and connects;
 * WriteMramData sends the list node by node; WriteMramEnd disconnects and puts the work RAM back.
 * Each PROT_ function carries one emulator command, and MCU_BOOTCONN joins the connect command
 * with the authentication response. s_work carries the saved RAM and the wait state from start to
 * end, so the three steps must run in that order.
 */
#include "memory/MramBoot.h"

#include <algorithm>
#include <vector>

#include "base/QmxResult.h"
#include "base/Variant.h"
#include "link/ComCtrl.h"
#include "link/ProtCommon.h"
#include "mcu/DebugAuth.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "memory/McuStateSource.h"
#include "memory/MemArea.h"
#include "memory/MemProt.h"
#include "memory/MemWait.h"
#include "memory/MemWrite.h"
#include "memory/MramWrite.h"
#include "memory/OptionWords.h"

using namespace mcu;

namespace {

constexpr QMXENM_MACCESS_SIZE kLong = 2;
constexpr uint32_t kOcdBlockBytes = 16;
constexpr uint8_t kOcdDebugContinue = 0xFC;

// The work RAM the boot connection may overwrite, kept from start to end.
struct WorkRamSave {
    bool saved = false;
    bool memWait = false;
    uint32_t start = 0;
    uint32_t end = 0;
    std::vector<uint8_t> bytes;
} s_work;

// MCU states that refuse the boot connection.
uint32_t StateRefusal(uint32_t state)
{
    // State 1 to 4 picks the entry one below it, so state 2 gives 0x02000204; a result of 0 lets
    // the connection go ahead.
    static constexpr uint32_t kCodes[] = {0x02000201, 0x02000204, 0x02000203, 0x02000207};
    return state >= 1 && state <= 4 ? kCodes[state - 1] : 0;
}

uint32_t SaveWorkRam()
{
    const uint8_t* p = GetMcuInfoDataORV().data();
    const uint32_t size = Le32(p, info::kWorkRamSize);
    s_work.start = Le32(p, info::kWorkRamStart);
    s_work.end = uint32_t(s_work.start + uint64_t(size) - 1);
    uint8_t order = 0;
    if (uint32_t r = GetEndianType2(s_work.start, &order)) {
        return r;
    }
    // With the step-continue flag at 1 no wait is inserted and memWait stays false, so
    // WriteMramEnd has none to take off.
    if (GetStepContinueStartFlg() != 1) {
        uint8_t kind = 0;
        const uint32_t r = InsertMemWait(s_work.start, s_work.end, &kind);
        s_work.memWait = kind != 0;
        if (r != 0) {
            return r;
        }
    }
    uint32_t units = size / 4;
    QMXENM_MACCESS_SIZE access = kLong;
    s_work.bytes.assign(size_t(units) * 4, 0);
    if (uint32_t r = PROT_MCU_DUMP(1, &s_work.start, 1, &access, 1, &units, s_work.bytes.data(), order)) {
        return r;
    }
    // Set only once the dump has filled the buffer; otherwise WriteMramEnd would write zeros over
    // the work RAM.
    s_work.saved = true;
    return qmx::kOk;
}

// The level of the last debug authentication, which the boot connection
// authenticates at again; the first version has no debug authentication.
uint8_t BootAuthLevel()
{
    if constexpr (qmx::kFirstVersion) {
        return 0;
    } else {
        return GetReAuthInfo_AuthLevel();
    }
}

}  // namespace

// Sends the flag and level, then, on a connect at a level with a challenge, takes the challenge
// and works out the response before the status is read. The response is not sent here: it is kept
// for PROT_MCU_BOOTCONN_AUTH, which MCU_BOOTCONN calls next.
uint32_t PROT_MCU_BOOTCONN(uint8_t connect)
{
    const uint8_t flag = connect != 0 ? 1 : 0;
    const uint8_t level = BootAuthLevel();
    if (uint32_t r = ProtSendCmd(kCmdBootConn)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{flag, 1}, {level, 1}})) {
        return r;
    }
    if constexpr (!qmx::kFirstVersion) {
        if (flag == 1 && AuthLevelHasChallenge(level)) {
            // The emulator sends the challenge ahead of its reply header.
            uint8_t challenge[kAuthChallengeBytes];
            if (uint32_t r = ProtPut(GetDataN(kAuthChallengeBytes, challenge))) {
                return r;
            }
            uint8_t response[kAuthResponseBytes];
            if (uint32_t r = ORV_CalcResponseValue(GetReAuthInfo_AuthKey(), challenge, response)) {
                return r;
            }
            // The response has to outlast this call, so it is handed over before the copy on the
            // stack is wiped.
            SetReAuthInfo_ResVal(response);
            WipeSecret(response, sizeof(response));
        }
    }
    if (uint32_t r = ProtGetStatus(kCmdBootConn)) {
        return r;
    }
    return ProtRcvHaltCode();
}

uint32_t PROT_MCU_BOOTCONN_AUTH(const uint8_t* response)
{
    if (uint32_t r = ProtSendCmd(kCmdBootConnAuth)) {
        return r;
    }
    if (uint32_t r = ProtPut(PutDataN(kAuthResponseBytes, response))) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdBootConnAuth)) {
        return r;
    }
    return ProtRcvHaltCode();
}

// The unit count travels in three bytes and follows from the access size: 16 bytes are announced
// as 16 units at size 0 and as 4 at size 2. The data after the parameters is still counted in
// bytes.
uint32_t PROT_MCU_MRAMWRITE_BOOT(uint8_t kind, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t bytes,
                                 const uint8_t* data, uint8_t order)
{
    if (uint32_t r = ProtSendCmd(kCmdMramWriteBoot)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{order, 1}, {kind, 1}, {size, 1}, {MramUnitCount(size, bytes), 3}, {start, 4}})) {
        return r;
    }
    if (uint32_t r = ProtPut(PutDataN(bytes, data))) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdMramWriteBoot)) {
        return r;
    }
    return ProtRcvHaltCode();
}

// Only the value 1 connects here; 2 would disconnect, though PROT_MCU_BOOTCONN takes any non-zero
// flag as a connect.
uint32_t MCU_BOOTCONN(uint32_t connect)
{
    if (connect != 1) {
        return PROT_MCU_BOOTCONN(0);
    }
    if (uint32_t r = PROT_MCU_BOOTCONN(1)) {
        return r;
    }
    if constexpr (!qmx::kFirstVersion) {
        if (AuthLevelHasChallenge(BootAuthLevel())) {
            return PROT_MCU_BOOTCONN_AUTH(GetReAuthInfo_ResVal());
        }
    }
    return qmx::kOk;
}

// Writes a 16-byte block of 0xFF in which only the first byte changes, to 0xFC for on. Turning it
// on sends the write alone; turning it off opens the boot connection before the write and closes
// it after.
uint32_t OCDMOD_DEBUGCMODE_SET(uint32_t on)
{
    uint8_t block[kOcdBlockBytes];
    std::fill_n(block, kOcdBlockBytes, 0xFF);
    block[0] = on != 0 ? kOcdDebugContinue : 0xFF;
    uint8_t order = 0;
    if (uint32_t r = GetEndianType2(kOcdModeWord, &order)) {
        return r;
    }
    if (on != 0) {
        return PROT_MCU_MRAMWRITE_BOOT(1, kOcdModeWord, 0, kOcdBlockBytes, block, order);
    }
    if (uint32_t r = MCU_BOOTCONN(1)) {
        return r;
    }
    const uint32_t r = PROT_MCU_MRAMWRITE_BOOT(1, kOcdModeWord, 0, kOcdBlockBytes, block, order);
    // Disconnects even after a failed write, whose error is then returned ahead of the
    // disconnect's.
    const uint32_t closed = MCU_BOOTCONN(0);
    return r != 0 ? r : closed;
}

uint32_t WriteMramStart()
{
    s_work = WorkRamSave{};
    uint32_t state = 0;
    if (uint32_t r = ReadMcuState(&state)) {
        return r;
    }
    if (uint32_t r = StateRefusal(state)) {
        return r;
    }
    // The work RAM has to be read before the connection is made, because the connection may
    // overwrite it.
    if (GetALORV() == 2) {
        if (uint32_t r = SaveWorkRam()) {
            return r;
        }
    }
    return MCU_BOOTCONN(1);
}

uint32_t WriteMramData()
{
    const mram_dwnp_info_tag* node = GetMramDwnInfo();
    if (node == nullptr) {
        return qmx::kOk;
    }
    // Checked on the first node before anything is sent, so a refused list programs nothing.
    if (node->verify != 0) {
        return kErrMramListVerify;
    }
    for (; node != nullptr; node = node->next) {
        uint8_t order = 0;
        if (uint32_t r = GetEndianType2(node->start, &order)) {
            return r;
        }
        if (uint32_t r = PROT_MCU_MRAMWRITE_BOOT(node->kind, node->start, node->size, node->bytes, node->data,
                                                 order)) {
            return r;
        }
    }
    return qmx::kOk;
}

// Undoes WriteMramStart in reverse: the connection first, then the work RAM, then the memory wait,
// which was inserted before the RAM was read.
uint32_t WriteMramEnd()
{
    if (uint32_t r = MCU_BOOTCONN(0)) {
        return r;
    }
    if (s_work.saved) {
        uint8_t order = 0;
        if (uint32_t r = GetEndianType2(s_work.start, &order)) {
            return r;
        }
        uint32_t units = uint32_t(s_work.bytes.size() / 4);
        QMXENM_MACCESS_SIZE access = kLong;
        if (uint32_t r = PROT_MCU_WRITE(GetVerifySet(), 1, &s_work.start, 1, &access, 1, &units, 0, s_work.bytes.data(),
                                        nullptr, order)) {
            return r;
        }
        s_work.saved = false;
    }
    if (s_work.memWait) {
        s_work.memWait = false;
        return SetMemWait(0);
    }
    return qmx::kOk;
}

uint32_t WriteMramDownload()
{
    uint32_t r = 0;
    if (GetMramDwnInfo() != nullptr) {
        if (GetALORV() == 2) {
            r = CheckCahngeDUALSEL_BANKSEL();
        }
        if (r == 0) {
            r = WriteMramStart();
            if (r == 0) {
                // Once the connection is made, the end step runs whatever the data step returned,
                // and the data step's error is reported first.
                const uint32_t data = WriteMramData();
                const uint32_t end = WriteMramEnd();
                r = data != 0 ? data : end;
            }
        }
    }
    // Frees the nodes, so no pointer got from GetMramDwnInfo may be used after this.
    DeleteInMramCacheMem();
    return r;
}
