#pragma once

#include <cstdint>
#include <vector>

#include "base/QMXVeskaORV2.h"
#include "mcu/McuRecords.h"

// Host-side copies of the target's internal flash mats (code flash, data
// flash, user-boot area). Writes land here and mark what changed; the flash
// writer programs the marked blocks later. Bytes are kept in target-memory
// order.
namespace fmat {
inline constexpr uint32_t kUser = 1, kData = 2, kBoot = 3;
// The store takes any other mat number as the extra area.
inline constexpr uint32_t kExtra = 6;
// Room of the erase list and the flash-clear tables.
inline constexpr uint32_t kMaxUserBlocks = 1024, kMaxDataBlocks = 2048;
inline constexpr uint32_t kGroupBlocks = 32;
}  // namespace fmat

struct MatGeometry {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t size = 0;
    uint32_t blocks = 0;
    uint32_t unit = 0;
};

// Geometry of a mat as the area record gives it (pure).
MatGeometry MatGeometryOf(const mcu::AreaRecord& area, uint32_t mat);
// Whether the record's flash groups fit the caches, the erase list and the
// flash-clear tables: the groups of a mat adjoin in record order, nothing
// wraps, the block counts fit, and a mat's size fits its 32-bit cache size.
bool FlashGeometryValid(const mcu::AreaRecord& area);

// A block may be cleared for a download when its access permission allows writing.
bool FlashClearEligible(uint32_t start, uint32_t end);

struct MatCache {
    bool allocated = false;
    MatGeometry geometry;
    std::vector<uint8_t> data;
    std::vector<uint8_t> loaded;
    std::vector<uint8_t> write;
    std::vector<uint8_t> group;
    std::vector<uint8_t> unitWrite;  // data mat only
};

void NewFlashRomCacheMem(const mcu::AreaRecord& area);
void DeleteFlashRomCacheMem();
const MatCache& GetMatCache(uint32_t mat);
uint32_t GetNewCacheMem(uint32_t mat);
uint32_t GetCacheStartAddr(uint32_t mat);
uint32_t GetCacheEndAddr(uint32_t mat);
uint32_t GetCacheBlockNum(uint32_t mat);
uint32_t GetCacheProgSize(uint32_t mat);

uint32_t GetFlashRomBlockInf(uint32_t mat, uint32_t address, uint32_t* start, uint32_t* end, uint32_t* number,
                             uint32_t* size);
uint32_t GetFlashRomBlockNoInf(uint32_t mat, uint32_t number, uint32_t* start, uint32_t* end, uint32_t* size);
uint32_t GetDmProgSizeWriteFlagInf(uint32_t blockStart, uint32_t* index);
uint32_t UpdateFlashRomCache(uint32_t mat, uint32_t number, uint32_t start, uint32_t end, uint32_t size);
// Prepares the whole cache for a download at once: user-mat blocks in the
// clear list preset to 0xFF, the rest and the data mat (after its clear list
// is erased) loaded, the user-boot mat preset when cleared, else loaded.
uint32_t InitFlashRomCacheWriter();
// Enters count units (or, with a pattern length, the pattern repeated)
// written at start; data are in target-memory order.
uint32_t SetFlashRomCacheMem(uint32_t mat, uint32_t start, uint32_t count, QMXENM_MACCESS_SIZE size,
                             const uint8_t* data, uint32_t patternLength);
void GetFlashRomCacheData(uint32_t mat, uint32_t address, uint32_t count, QMXENM_MACCESS_SIZE size, uint8_t* out);
uint32_t GetStateFlashRomCache();
// Option words inside the mats: whether the block holding address is
// loaded, loading it, its bytes (nullptr outside the cache) and its flag.
bool FlashRomBlockLoadedAt(uint32_t mat, uint32_t address);
uint32_t LoadFlashRomBlockAt(uint32_t mat, uint32_t address);
uint8_t* FlashRomCacheBytes(uint32_t mat, uint32_t address, uint32_t count);
void FlagFlashRomBlockAt(uint32_t mat, uint32_t address);
void ClearAllBlockWriteFlg();
void InitFlashRomCacheMemFlg();
void InitCacheDataSetFlg(uint32_t mat);
void ClearBlockLoaded(uint32_t mat, uint32_t number);
uint32_t GetUbmCacheSet();
uint32_t GetUbmBlockWrite();

// Download preset and erase state.
uint32_t GetUmCacheDataInit();
void SetUmCacheDataInit(uint32_t flag);
uint32_t GetUbmCacheDataInit();
void SetUbmCacheDataInit(uint32_t flag);
uint32_t GetDataFlashInitFlag();
void SetDataFlashInitFlag(uint32_t flag);
uint32_t GetDataFlashEraseFlag();
void SetDataFlashEraseFlag(uint32_t flag);

uint32_t GetFlashCacheRestVect(uint32_t processorMode);
uint32_t GetFlashCacheRestVectDual(uint32_t processorMode);
void SwapFlashRomCacheData(uint32_t swapSize);
uint32_t SwapFlashWriteFlag(uint32_t swapSize);

// Read warnings: data flash that a running target forbids to read, flash
// that may be changing while the program runs.
void ClrMemAccWarningFlg();
uint32_t GetDtfMcurunFlg();
void SetDtfMcurunFlg(uint32_t flag);
uint32_t GetFlashDbgMcurunFlg();
void SetFlashDbgMcurunFlg(uint32_t flag);

