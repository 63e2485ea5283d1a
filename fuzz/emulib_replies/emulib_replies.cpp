// Feeds fuzzed bytes as the emulator's replies, through the host transport
// callbacks, to the session start and the emulator-information and settings
// commands, the MCU records, the memory reads and writes, code reads, the
// instruction lookup, the download commands and lists, authentication and
// the boot connection, the flash write's reply, run control, registers,
// status and resets, events, counters, the trace buffer, the JTAG clock,
// scans and the debug data channel. Build:
// clang++ -std=c++20 -fsanitize=fuzzer,address,undefined -I emulib with the
// sources of emulib/base, emulib/link (platform/posix included), emulib/mcu,
// emulib/memory, emulib/debug, emulib/control and emulib/exports, and -ldl.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/QMXVeskaORV2.h"
#include "fuzz/common/EmuReplyStream.h"
#include "link/ProtCommon.h"
#include "debug/OcdRecords.h"
#include "debug/TraceRecords.h"
#include "mcu/McuRecords.h"
#include "link/QMXDownloadCmd.h"
#include "memory/ExtFlashCmd.h"
#include "memory/FlashWrite.h"
#include "memory/MramBoot.h"
#include "memory/MemOps.h"
#include "memory/SfrReg.h"
#include "memory/QMXMemoryCmd.h"
#include "mcu/QMXDebugPortCmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EmuReplyStream::Start(data, size);
    QMXDurra_EINF_DATA info;
    QMXDurraCmd_GetEINF(&info);
    uint16_t library = 0;
    uint16_t emulator = 0;
    QMXCmd_SetTMOUT(40, 10);
    QMXCmd_GetTMOUT(&library, &emulator);
    QMXCmd_SetUSBTS(4096);
    uint32_t transfer = 0;
    QMXCmd_GetUSBTS(&transfer);
    QMXDurra_SUM_DATA sums;
    QMXDurraCmd_SUMCHECK(&sums);
    QMXDurraCmd_TRANS_EML();
    QMXDurraCmd_EXTPWR(1, 1);
    QMXDurraCmd_EXTPWR(0, 1);
    QMXDurraCmd_TRANS_LV0();
    int32_t code = 0;
    char texts[16][32];
    QMXCmd_GetErrorDetail(&code, texts);

    const mcu::AreaRecord area = mcu::DefaultAreaRecord();
    const mcu::InfoRecord mcuInfo = mcu::DefaultInfoRecord();
    QMXORVCmd_SetMCU(mcu::kAreaSize, area.data(), mcu::kInfoSize, mcuInfo.data());
    mcu::DbgRecord settings{};
    QMXORVCmd_GetDBG(mcu::kDbgSize, settings.data());
    uint8_t memory[64];
    QMXMCUCmd_DUMP(0x1001, 0x103F, 1, memory);
    QMX_VERIFYERR_DATA verify;
    QMXMCUCmd_WRITE(0x1000, 0x100F, 1, 2, memory, &verify);

    // Run control, registers, status and resets.
    QMXORVCmd_HPON(255);
    uint32_t state = 0;
    uint8_t sfr[15], jtag[24], eml[24];
    QMXORV_STAT_DATA status{&state, sizeof sfr, sfr, sizeof jtag, jtag, 32, nullptr, sizeof eml, eml, 24, nullptr, 0, 0};
    QMXORVCmd_GetSTAT(0x07, sizeof status, &status);
    QMXMCUCmd_SetPB(0, 0x1000);
    QMXMCUCmd_SetBM(1);
    QMXMCUCmd_GB(0, 0x1000);
    QMXORV_PROG_DATA prog;
    QMXORVCmd_GetPROG(sizeof prog, &prog);
    QMXMCUCmd_STOP();
    uint32_t cause = 0, pattern = 0;
    uint8_t b1 = 0, b2 = 0;
    QMXORVCmd_GetBRKF(&cause, &pattern, &b1, &b2);
    QMXDurra_STEP_DATA step;
    QMXMCUCmd_STEP(&step);
    QMXMCUCmd_GPBA(0, 0x1000, 0x1010, &step);
    QMXORV_REGBANK_DATA bank{};
    QMXORVCmd_GetREGBANK(&bank);
    // Events, counters and the trace buffer read back from the unit.
    QMXORV_COMB_BRK brk{1, 2, 0};
    QMXORV_COMB_TRC trc{};
    QMXORV_COMB_PERFTIME perf{};
    QMXORVCmd_SetCOMB(0x23, 1, &brk, &trc, &perf, 1);
    QMXORV_MPD_DATA counts;
    QMXORVCmd_ClrPPCD(1);
    QMXORVCmd_GetPPCD(1, &counts);
    QMXORV_RCY_DATA cycles;
    QMXORVCmd_GetRCY(&cycles);
    QMXORV_RD_DATA records[4];
    uint32_t traceInfo = 0;
    QMXORVCmd_GetRD(0, 3, &traceInfo, records);
    static uint16_t blocks[2 * 4096];
    QMXCmd_GetRD2_SPL(0, 1, blocks);
    QMXMCUCmd_REST();
    QMXMCUCmd_SREST();
    QMXMCUCmd_CLR();
    QMXMCUCmd_CDUMP(0x1001, 0x1010, memory);
    QMXORV_INST_DATA inst;
    QMXORVCmd_INSTCODE(0x1000, &inst);
    QMXMCUCmd_DWNP_OPEN();
    QMX_DWNP_CHKSUM_DATA sumsRecord;
    QMXDurraCmd_DWNP_CLOSE(&sumsRecord);
    // Authentication replies (challenge, result, access level), the boot
    // connection's challenge ahead of its header, and the RAM lists.
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t granted = 0;
    QMXORVCmd_AuthKey(1, key, &granted);
    QMXORVCmd_AuthKey(255, key, &granted);
    RunOperation([] { return MCU_BOOTCONN(1); });
    RunOperation([] { return MCU_BOOTCONN(0); });
    QMXMCUCmd_DWNP_OPEN();
    QMXMCUCmd_WRITE(0x1000, 0x100F, 1, 2, memory, &verify);
    QMXDurraCmd_DWNP_CLOSE(&sumsRecord);
    // The flash write's verify-record reply.
    RunOperation([&] { return PROT_MCU_FWRITE(0, 1, 0xFFFF0000, 2, 4, memory, &verify, 0); });
    // The direct read of option words, and the reads behind compare and search.
    uint32_t word = 0;
    RunOperation([&] { return GetMcuOfs1(&word); });
    QMX_COMPERR_DATA compared;
    RunOperation([&] { return DO_MCMP(0x1000, 0x101F, 0x2000, 0, 4, &compared); });
    const uint8_t needle[2] = {0x12, 0x34}, mask[2] = {0xFF, 0xFF};
    QMX_SEARCH_DATA found;
    RunOperation([&] { return DO_MSER(0x1000, 0x103F, 0, 0, 0, 0, 2, needle, mask, &found); });
    // The external flash write's reply, the firmware download and the FPGA download.
    uint16_t written = 0;
    RunOperation([&] { return PROT_MCU_EFWRITE(3, 0x01000000, 0, 0, nullptr, &written); });
    QMXDurraCmd_MONP_OPEN(0);
    QMXDurraCmd_MONP_CLOSE();
    QMXDurraCmd_DCNF_OPEN(16, 0);
    QMXDurraCmd_DCNF_CLOSE();
    // The JTAG clock, scan, scan-access register and channel replies.
    uint8_t clock = 0;
    QMXDurraCmd_GetJTAGCLK(&clock);
    uint8_t scan[4] = {1, 2, 3, 4};
    QMXORVCmd_IR(8, scan);
    QMXORVCmd_GetDR(32, scan, 0);
    QMXORVCmd_GEMD(&word);
    QMXORVCmd_GetSAR(200, 2, &word);
    uint8_t channel[256];
    const QMXORV_C2E_DATA c2e{1, 256};
    QMXORVCmd_GetC2E(&c2e, channel);
    return 0;
}
