/*
 * Keeps the checksum record of a download and fills it for the internal flash by reading the
 * target back against the flash caches. SetResultCheckSum takes the data, user and, if cached,
 * boot mat in that order, and SumMat appends one entry for each. An entry can also be appended
 * with AddCheckSumEntry and grown later through the index it returned. The record is shared state:
 * ClrResultCheckSum has to run before a new download adds entries, and GetCheckSum only copies it.
 */
#include "memory/CheckSum.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "memory/DataFlashRead.h"
#include "memory/FlashCache.h"
#include "memory/MemArea.h"
#include "memory/MemDivide.h"
#include "memory/MemProt.h"

using namespace mcu;

namespace {

constexpr uint32_t kErrChecksumMismatch = 0x01030100;
constexpr uint8_t kCodeData = 1, kCodeBoot = 2, kCodeUser = 3;

QMX_DWNP_CHKSUM_DATA s_record;

// Reads every block of a mat back, sums cache and target, compares the
// programmed parts and appends the mat's entry.
uint32_t SumMat(uint32_t mat, uint8_t code)
{
    const MatCache& m = GetMatCache(mat);
    uint32_t cacheSum = 0, targetSum = 0;
    uint8_t order = 0;
    for (uint32_t n = 0; n < m.geometry.blocks; ++n) {
        uint32_t s = 0, e = 0, size = 0;
        GetFlashRomBlockNoInf(mat, n, &s, &e, &size);
        if (size == 0 || uint64_t(s) - m.geometry.start + size > m.data.size()) {
            continue;
        }
        // The byte order is asked at block 0 and serves for the later blocks of the mat.
        if (n == 0) {
            if (uint32_t r = GetEndianType2(s, &order)) {
                return r;
            }
        }
        std::vector<uint8_t> back(size);
        const QMXENM_MACCESS_SIZE lng = 2;
        const uint32_t units = size / 4;
        if (uint32_t r = DumpForEmulator(false, s, lng, units, back.data(), order)) {
            return r;
        }
        const uint8_t* cache = m.data.data() + (s - m.geometry.start);
        // Byte sums over written and unwritten blocks alike: the bytes FF and 02 add 0x101.
        for (uint32_t i = 0; i < size; ++i) {
            cacheSum += cache[i];
            targetSum += back[i];
        }
        if (m.write[n] != 1) {
            continue;
        }
        uint32_t firstUnit = 0;
        const uint32_t unit = m.geometry.unit;
        if (mat == fmat::kData) {
            GetDmProgSizeWriteFlagInf(s, &firstUnit);
        }
        for (uint32_t i = 0; i < size; ++i) {
            // The data mat is compared by program unit: with a unit of 4, byte 10 of the block
            // looks at flag firstUnit + 2. Other mats compare the whole written block.
            const bool compared = mat != fmat::kData || m.unitWrite[firstUnit + i / unit] == 1;
            if (compared && cache[i] != back[i]) {
                return kErrChecksumMismatch;
            }
        }
    }
    // Sums can still differ here through bytes that were not compared; the entry then gets result
    // 0, without an error code.
    AddCheckSumEntry(code, cacheSum == targetSum ? 1 : 0, targetSum);
    return 0;
}

}  // namespace

void ClrResultCheckSum()
{
    s_record = QMX_DWNP_CHKSUM_DATA{};
    // The record is packed: its results are set through a byte copy.
    uint32_t ones[std::size(s_record.result)];
    // Results start at 1 because AddToCheckSumEntry can only lower them to 0.
    std::fill(std::begin(ones), std::end(ones), 1u);
    std::memcpy(reinterpret_cast<uint8_t*>(&s_record) + offsetof(QMX_DWNP_CHKSUM_DATA, result), ones, sizeof ones);
}

int32_t AddCheckSumEntry(uint8_t code, uint32_t result, uint32_t sum)
{
    if (s_record.count >= std::size(s_record.code)) {
        return -1;
    }
    const int32_t i = s_record.count;
    s_record.code[i] = code;
    s_record.result[i] = result;
    s_record.sum[i] = sum;
    ++s_record.count;
    return i;
}

void AddToCheckSumEntry(int32_t index, uint8_t code, uint32_t sum, bool differs)
{
    if (index < 0 || index >= s_record.count) {
        return;
    }
    const uint32_t i = uint32_t(index);
    s_record.code[i] = code;
    s_record.sum[i] = s_record.sum[i] + sum;
    if (differs) {
        s_record.result[i] = 0;
    }
}

uint32_t SetResultCheckSum()
{
    if (Le32(GetDbgDataORV().data(), dbg::kEmuOption) != 1) {
        return 0;
    }
    // The data flash has to be opened before SumMat can read it back, and is closed again before
    // the other mats.
    if (uint32_t r = SetRegDataFlashReadEnable(1)) {
        return r;
    }
    if (uint32_t r = SumMat(fmat::kData, kCodeData)) {
        return r;
    }
    if (uint32_t r = SetRegDataFlashReadEnable(0)) {
        return r;
    }
    if (uint32_t r = SumMat(fmat::kUser, kCodeUser)) {
        return r;
    }
    if (GetMatCache(fmat::kBoot).allocated) {
        if (uint32_t r = SumMat(fmat::kBoot, kCodeBoot)) {
            return r;
        }
    }
    // The flags go last, since SumMat picks the blocks to compare by them.
    ClearAllBlockWriteFlg();
    return 0;
}

void GetCheckSum(QMX_DWNP_CHKSUM_DATA* out) { *out = s_record; }
