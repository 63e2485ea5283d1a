#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"
#include "base/Variant.h"
#include "memory/QMXMemoryCmd.h"

// A download session: while it is open, writes collect in the flash caches
// and download lists, and the close writes them out.

uint32_t GetDwnpOpenData();
void SetDwnpOpenData(uint32_t open);

// Blocks a download clears, per mat.
template <uint32_t N>
struct FclrTable {
    uint32_t count = 0;
    uint32_t start[N] = {};
    uint32_t end[N] = {};
};
using UserFclrTable = FclrTable<1024>;
using DataFclrTable = FclrTable<2048>;
const UserFclrTable& GetUserFclrData();
const DataFclrTable& GetDataFclrData();
uint32_t GetUserBootMatFclr();
void SetUserBootMatFclr(uint32_t flag);
// Rebuilds a mat's table from the area record's block groups (mat 1 user,
// 2 data); any other mat sets the user-boot flag for the processor mode.
// Blocks past a table's room are refused with the argument code.
uint32_t SetAllBlockFclrData(uint32_t mat, uint32_t processorMode);
// 1 when the data-mat clear list has entries.
uint32_t ChkDataFlashRomFclr();

// The flash-override ranges (only the first version takes them) and the
// clear tables they leave.
const QMXORV_FOVR_DATA& GetOrvFovrData();
void SetOrvFovrData(const QMXORV_FOVR_DATA& ranges, const UserFclrTable& user, const DataFclrTable& data,
                    uint32_t userBoot);

uint32_t GetFlashDataClearFlg();
void SetFlashDataClearFlg();
void ClrFlashDataClearFlg();

// The flash write program a download supplies.
uint32_t DO_WTRLOAD(uint32_t type, uint32_t size, const uint8_t* image);
uint32_t DO_WTRVER(uint32_t type, char* out);
void DeleteWtrLoadMem(uint32_t type);
const uint8_t* GetDownloadWtrDataAddr();
uint32_t GetDownloadWtrDataSize();

uint32_t DO_DWNP_OPEN();
// Writes what the download left pending and copies the checksum record;
// the first failure ends it.
uint32_t DO_DWNP_CLOSE(QMX_DWNP_CHKSUM_DATA* record);
// The internal and the external RAM download list written; a verify
// mismatch leaves its error detail.
uint32_t WriteInRamList();
uint32_t WriteExtRamList();
// The RAM and MRAM download lists emptied, whatever their state.
void DeleteRamDownloadLists();

// What a successful close reports (pure): the first warning that applies.
struct DownloadCloseFlags {
    bool writeError = false;
    bool endianChanged = false;
    bool ubCodeChanged = false;
    bool bankModeChanged = false;
    uint32_t mcuClass = 0;
    bool romDisabled = false;
    bool configData = true;
    bool lvdChanged = false;
    uint32_t closeVariant = 0;
    bool trustedIncluded = false;
    bool bankSelChanged = false;
    bool bankSelUnchanged = false;
    bool extFlashLocked = false;
};
uint32_t DownloadCloseWarning(const DownloadCloseFlags& f);
// The MCU class whose downloads must bring configuration data; the current
// version also asks it of its MRAM devices (class 6).
inline constexpr uint32_t kConfigDataClass = 3;
constexpr bool WarnsOfConfigData(uint32_t mcuClass)
{
    return mcuClass == kConfigDataClass || (!qmx::kFirstVersion && mcuClass == 6);
}
DownloadCloseFlags CurrentCloseFlags();

void InitQmxIfMcuData_Dwn();
void InitQmxCmdMcuData_Dwn();
