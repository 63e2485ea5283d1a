/*
 * Holds the state of a download session and runs its opening and closing. DO_DWNP_OPEN resets the
 * flags, the checksum record and the external flash writer; DO_DWNP_CLOSE finishes the external
 * flash, writes the collected RAM and MRAM lists, copies the checksums and restores the work
 * program. CurrentCloseFlags gathers what happened on the way, and DownloadCloseWarning turns it
 * into a single warning. Beside this the code keeps the tables of blocks to clear and the flash
 * write program supplied for the download, both in static storage shared by the functions here.
 */
#include "memory/Download.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/Variant.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "memory/CheckSum.h"
#include "memory/ExtFlash.h"
#include "memory/FlashCache.h"
#include "base/Variant.h"
#include "link/ErrorDetail.h"
#include "memory/MramBoot.h"
#include "memory/MramWrite.h"
#include "memory/RamDwnp.h"
#include "memory/MemCheck.h"
#include "memory/MemWrite.h"
#include "memory/OptionWords.h"
#include "memory/WorkProgramWrite.h"
#include "mcu/RunState.h"

using namespace mcu;

namespace {

constexpr uint32_t kVersionBytes = 16;
// Sixteen characters, as long as a version record, plus the closing zero.
constexpr char kNotLoaded[] = "NotLoad 00000000";
constexpr uint32_t kProcessorModeUserBoot = 4;

uint32_t s_open = 0;
UserFclrTable s_userFclr;
DataFclrTable s_dataFclr;
uint32_t s_userBootFclr = 0;
uint32_t s_flashDataClear = 0;
QMXORV_FOVR_DATA s_fovr{};

// Owns the supplied program and its version record, which arrive as one image and are stored
// apart.
struct WriteProgram {
    std::unique_ptr<uint8_t[]> program;
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> version;
    bool loaded = false;
} s_wtr;

// Expands the block groups of the area record into one start and end per block. The count at
// `countField` is followed by three arrays: starts at +4, block sizes at +0x84 and block counts at
// +0x104. A group starting at 0x10000 with size 0x8000 gives 0x10000 to 0x17FFF, then 0x18000 to
// 0x1FFFF.
template <class Table>
uint32_t FillFromGroups(Table& table, uint32_t countField)
{
    const uint8_t* p = GetMcuAreaDataORV().data();
    // Built aside and copied at the end, so a refusal leaves the old table as it was.
    Table built;
    for (uint32_t g = 0; g < std::min(Le32(p, countField), area::kMaxGroups); ++g) {
        // In 64 bits the end of a block at the top of the address space is still right: the sum
        // reaches 2^32 before the 1 is taken off.
        const uint64_t start = Le32(p, countField + 4 + 4 * g);
        const uint64_t size = Le32(p, countField + 0x84 + 4 * g);
        for (uint32_t j = 0; j < Le32(p, countField + 0x104 + 4 * g); ++j) {
            if (built.count == std::size(built.start)) {
                return qmx::kErrArgument;
            }
            built.start[built.count] = uint32_t(start + size * j);
            built.end[built.count] = uint32_t(start + size * (j + 1) - 1);
            ++built.count;
        }
    }
    table = built;
    return 0;
}

// External RAM, MRAM, then internal RAM, in the order they were collected;
// the lists are emptied whatever happened.
uint32_t WriteRamDownloadLists()
{
    // A failure skips the later writes, but not the emptying of the lists.
    uint32_t r = WriteExtRamList();
    if (r == 0) {
        r = WriteMramDownload();
    }
    if (r == 0) {
        r = WriteInRamList();
    }
    DeleteRamDownloadLists();
    return r;
}

}  // namespace

uint32_t WriteInRamList()
{
    const uint32_t r = WriteInRamData();
    // Only a verify mismatch has a detail to hand on; other codes pass through alone.
    if (r == kErrInRamVerify) {
        SetErrorDetailInfo(GetInRamVerifyErrorDetailInfo(), 4);
    }
    return r;
}

uint32_t WriteExtRamList()
{
    const uint32_t r = ExtWriteRamData();
    if (r == kErrExtRamVerify) {
        SetErrorDetailInfo(GetExtRamVerifyErrorDetailInfo(), 4);
    }
    return r;
}

void DeleteRamDownloadLists()
{
    DeleteExtramCacheMem();
    DeleteInMramCacheMem();
    DeleteInRamCacheMem();
}

uint32_t GetDwnpOpenData() { return s_open; }
void SetDwnpOpenData(uint32_t open) { s_open = open; }

const UserFclrTable& GetUserFclrData() { return s_userFclr; }
const DataFclrTable& GetDataFclrData() { return s_dataFclr; }
uint32_t GetUserBootMatFclr() { return s_userBootFclr; }
void SetUserBootMatFclr(uint32_t flag) { s_userBootFclr = flag; }

uint32_t SetAllBlockFclrData(uint32_t mat, uint32_t processorMode)
{
    if (mat == fmat::kUser) {
        return FillFromGroups(s_userFclr, area::kPfCount);
    }
    if (mat == fmat::kData) {
        return FillFromGroups(s_dataFclr, area::kDfCount);
    }
    const uint8_t* p = GetMcuAreaDataORV().data();
    // An area record with both user-boot addresses 0 has no such mat, and the flag keeps its
    // former value.
    if (Le32(p, area::kUbStart) != 0 || Le32(p, area::kUbEnd) != 0) {
        s_userBootFclr = processorMode == kProcessorModeUserBoot ? 1 : 0;
    }
    return 0;
}

uint32_t ChkDataFlashRomFclr() { return s_dataFclr.count != 0 ? 1 : 0; }

const QMXORV_FOVR_DATA& GetOrvFovrData() { return s_fovr; }
// Ranges and clear tables are replaced together, so that they keep describing the same request.
void SetOrvFovrData(const QMXORV_FOVR_DATA& ranges, const UserFclrTable& user, const DataFclrTable& data,
                    uint32_t userBoot)
{
    s_fovr = ranges;
    s_userFclr = user;
    s_dataFclr = data;
    s_userBootFclr = userBoot;
}

uint32_t GetFlashDataClearFlg() { return s_flashDataClear; }
void SetFlashDataClearFlg() { s_flashDataClear = 1; }
void ClrFlashDataClearFlg() { s_flashDataClear = 0; }

uint32_t DO_WTRLOAD(uint32_t type, uint32_t size, const uint8_t* image)
{
    if (type != 0) {
        return 0;
    }
    // An image shorter than its version record holds no program.
    if (image == nullptr || size < kVersionBytes) {
        // Refused before anything is released: a program loaded earlier stays usable.
        return qmx::kErrArgument;
    }
    DeleteWtrLoadMem(0);
    // The version record is the tail of the image: of 0x1010 bytes, the first 0x1000 are the
    // program and the last 0x10 the version.
    const uint32_t programBytes = size - kVersionBytes;
    // At least one byte is allocated, so an image holding only a version record still gives a
    // buffer, with size 0.
    s_wtr.program = std::make_unique<uint8_t[]>(programBytes == 0 ? 1 : programBytes);
    std::fill_n(s_wtr.program.get(), programBytes, 0xFF);
    std::memcpy(s_wtr.program.get(), image, programBytes);
    s_wtr.version = std::make_unique<uint8_t[]>(kVersionBytes);
    std::memcpy(s_wtr.version.get(), image + programBytes, kVersionBytes);
    s_wtr.size = programBytes;
    s_wtr.loaded = true;
    return 0;
}

// `out` needs 17 bytes: the text for no program is copied with its closing zero, while a loaded
// version is 16 bytes with no terminator added.
uint32_t DO_WTRVER(uint32_t type, char* out)
{
    if (type != 0) {
        return 0;
    }
    if (s_wtr.loaded) {
        std::memcpy(out, s_wtr.version.get(), kVersionBytes);
    } else {
        std::memcpy(out, kNotLoaded, sizeof(kNotLoaded));
    }
    return 0;
}

void DeleteWtrLoadMem(uint32_t type)
{
    if (type == 0) {
        // Assigning an empty object frees both buffers and clears the size and the loaded mark in
        // one step.
        s_wtr = WriteProgram{};
    }
}

// The buffer stays owned here; the pointer ends with the next load or delete.
const uint8_t* GetDownloadWtrDataAddr() { return s_wtr.program.get(); }
uint32_t GetDownloadWtrDataSize() { return s_wtr.size; }

uint32_t DO_DWNP_OPEN()
{
    SetUmCacheDataInit(0);
    SetUbmCacheDataInit(0);
    SetDataFlashInitFlag(0);
    SetDataFlashEraseFlag(0);
    if constexpr (qmx::kFirstVersion) {
        SetIdcodeChange(0);
        SetDwnpDataIncludeTMArea(0);
    } else {
        SetDwnpDataIncludeSecArea(0);
    }
    ClrResultCheckSum();
    SetExtramDwnpNum(0);
    InitExtFlashWrite();
    // The first version's download-time flash writing prepares the whole
    // cache as the download opens.
    if (qmx::kFirstVersion && Le32(GetDbgDataORV().data(), dbg::kEmuOption) == 1) {
        InitFlashRomCacheMemFlg();
        // The session counts as open while the cache writer is prepared; a failure takes that
        // back, so no half-prepared session remains.
        SetDwnpOpenData(1);
        const uint32_t r = InitFlashRomCacheWriter();
        if (r != 0) {
            SetDwnpOpenData(0);
        }
        return r;
    }
    return 0;
}

uint32_t DO_DWNP_CLOSE(QMX_DWNP_CHKSUM_DATA* record)
{
    // A failed sector write stays recorded and comes back from the end,
    // which restores the work RAM first.
    if (GetExtFlashWriteFlg() == 0) {
        ExtWriteFlashData(GetExtFlashVerify(), nullptr);
    }
    // A failure here ends the close before the lists are written and before `record` is filled.
    if (uint32_t r = ExtWriteFlashEnd()) {
        return r;
    }
    // The result is held back until the checksums are copied: the caller gets the record even when
    // a list could not be written.
    const uint32_t lists = WriteRamDownloadLists();
    GetCheckSum(record);
    if (lists != 0) {
        return lists;
    }
    // The download may have overwritten the target work program.
    return WriteSrmWorkProgram();
}

// Checks run in order of priority, each only while `r` is still 0. For class 3 with the ROM
// enabled, no configuration data and trustedIncluded set, the answer is kWarnNoConfigData; with
// writeError set as well, that first group is skipped and the answer is kWarnTrustedIncluded.
uint32_t DownloadCloseWarning(const DownloadCloseFlags& f)
{
    uint32_t r = 0;
    if (!f.writeError) {
        r = FlashWriteWarning(f.endianChanged, f.ubCodeChanged, f.bankModeChanged);
        if (r == 0 && WarnsOfConfigData(f.mcuClass) && !f.romDisabled && !f.configData) {
            r = qmx::kWarnNoConfigData;
        }
        if (r == 0 && f.lvdChanged) {
            // Variants other than 1 and 2 give no warning here, which leaves room for the checks
            // below.
            r = f.closeVariant == 2 ? qmx::kWarnLvdChanged : f.closeVariant == 1 ? qmx::kWarnLvdChanged2 : 0;
        }
    }
    if (r == 0 && f.trustedIncluded) {
        r = qmx::kWarnTrustedIncluded;
    }
    if (r == 0) {
        // If both flags are set, the unchanged one wins.
        r = f.bankSelUnchanged ? qmx::kWarnBankSelUnchanged : f.bankSelChanged ? qmx::kWarnBankSelChanged : 0;
    }
    if (r == 0 && f.extFlashLocked) {
        r = qmx::kWarnExtFlashLocked;
    }
    return r;
}

// Takes the flags as they stand at the call, so it belongs after the writes that set them and
// before the next opening resets them.
DownloadCloseFlags CurrentCloseFlags()
{
    constexpr uint32_t kSelCloseVariant = 14;
    DownloadCloseFlags f;
    f.writeError = GetWriteErrFlg() == 1;
    f.endianChanged = GetEndianChangeFlg() == 1;
    f.ubCodeChanged = GetUbcodeChangeFlg() == 1;
    f.bankModeChanged = GetBankModeChangeFlg() == 1;
    f.mcuClass = GetFwCtrlData()[fw::kMcuClass];
    f.romDisabled = GetPmodeInRomDisFlg() == 1;
    f.configData = GetExistConfigDwnDataFlg() == 1;
    f.lvdChanged = *GetOfs1Lvd1renChangeFlgPtr() == 1;
    f.closeVariant = GetFwCtrlData()[kSelCloseVariant];
    f.trustedIncluded = GetDwnpDataIncludeTMArea() == 1;
    f.bankSelChanged = GetBankSelChangeFlg() == 1;
    f.bankSelUnchanged = GetBankSelNotChangeFlg() == 1;
    f.extFlashLocked = GetExistLockSectFlg() == 1;
    return f;
}

void InitQmxIfMcuData_Dwn()
{
    s_open = 0;
    // Resetting the count is enough to empty a table; the old entries stay behind it, so readers
    // must go by the count.
    s_userFclr.count = 0;
    s_dataFclr.count = 0;
    s_userBootFclr = 0;
    s_fovr.count = 0;
}

void InitQmxCmdMcuData_Dwn()
{
    s_flashDataClear = 0;
    // The buffers are kept until the next load or delete. The size of 0, not the pointer, tells
    // that no program is there.
    s_wtr.loaded = false;
    s_wtr.size = 0;
}
