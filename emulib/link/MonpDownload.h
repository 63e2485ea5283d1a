#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "link/LineReader.h"

// Firmware downloads into the emulator's monitor area: the staging buffer,
// the open, block and close exchanges of each download kind, the read-back
// verify, and the monitor program written first.

using QMXENM_BFWLOAD_CMD_NO = uint32_t;
namespace bfw {
inline constexpr QMXENM_BFWLOAD_CMD_NO kEmulation = 0, kAll = 1, kFlashTool = 2, kCommMonitor = 3;
}  // namespace bfw

inline constexpr uint32_t kMonpBlockMax = 0x200000;
inline constexpr uint32_t kMonpClosePiece = 8192;
inline constexpr uint32_t kMonpVerifyPiece = 65536;
inline constexpr uint32_t kErrMonpVerify = 0x01010102;

uint32_t PROT_MONP_OPEN(QMXENM_BFWLOAD_CMD_NO kind);
uint32_t PROT_MONP_SEND(QMXENM_BFWLOAD_CMD_NO kind, uint32_t address, uint32_t length, const uint8_t* data);
uint32_t PROT_MONP_CLOSE(QMXENM_BFWLOAD_CMD_NO kind);
// The same three exchanges under any command word that writes emulator
// memory this way (the older emulators' select-ID store uses them too).
uint32_t ProtAreaOpen(uint16_t word);
uint32_t ProtAreaSend(uint16_t word, uint32_t address, uint32_t length, const uint8_t* data);
uint32_t ProtAreaClose(uint16_t word);

// `checked` runs once the emulator has been found ready (information read,
// state byte clear), before the monitor program is loaded.
uint32_t MonpOpen(QMXENM_BFWLOAD_CMD_NO kind, void (*checked)() = nullptr);
// Whether a block of length bytes at address lies inside the monitor area
// and within the block limit.
bool MonpChunkFits(uint32_t address, uint32_t length, const uint8_t* data);
uint32_t MonpSend(uint32_t address, uint32_t length, const uint8_t* data);
uint32_t MonpClose(QMXENM_BFWLOAD_CMD_NO kind);
// Closes a download whose open the emulator refused (0x01010100): nothing
// was staged for it, so only the close exchange goes, and the emulator's
// level ends closed.
uint32_t MonpCloseRefused(QMXENM_BFWLOAD_CMD_NO kind);
// The staged bytes of address .. address + length - 1 in the open
// download's buffer, or null when the buffer does not hold them all (or no
// download is open).
const uint8_t* MonpStaged(uint32_t address, uint32_t length);
bool MonpStagingOpen();
// Ends the download's use of the staging buffer; a session start leaves no
// buffer behind.
void MonpRelease();
uint32_t DO_MONP_OPEN();
uint32_t DO_MONP_SEND(uint32_t address, uint32_t length, const uint8_t* data);
uint32_t DO_MONP_CLOSE();
uint32_t DO_MONPYWJ_OPEN();
uint32_t DO_MONPYWJ_SEND(uint32_t address, uint32_t length, const uint8_t* data);
uint32_t DO_MONPYWJ_CLOSE();

// A run of monitor-program bytes for one emulator address.
struct MonitorRun {
    uint32_t address = 0;
    std::vector<uint8_t> data;
};
inline constexpr uint32_t kMonitorRunMax = 2048;
inline constexpr size_t kMonitorLineMax = 255;
// Reads the monitor program line by line, gathers its S1 to S3 records into
// runs and hands each run to `write` as soon as it is complete, so that no
// more than a run and a line are held. A bad line ends the reading with
// 0x80000000: one of more than 255 characters (before its line end), a
// malformed record (its digits, or a byte count its line cannot hold) or one
// that runs past the top of the address space. Record checksums are not
// checked. Else 0, or the first failure of `write`.
uint32_t ReadMonitorProgram(LineReader& in, const std::function<uint32_t(const MonitorRun&)>& write);
// Loads the monitor-program file into emulator memory: 0x80000000 when it
// cannot be read or has a bad line, else the first write failure.
uint32_t Load_wtr_durra(const char* path);
// The same for the monitor-program file beside the library.
uint32_t LoadMonitorProgram();
