#include <array>

#include "base/FirstGenFlashServices.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "memory/CheckSum.h"
#include "memory/Download.h"
#include "memory/ExtFlash.h"
#include "memory/ExtraCache.h"
#include "memory/FlashCache.h"
#include "memory/FlashWrite.h"
#include "memory/OptionWords.h"
#include "memory/RamDwnp.h"
#include "memory/WorkProgramWrite.h"

// The first version's download close programs the internal flash at once
// and takes a downloaded ID code for the following connections.
namespace firstgen {

namespace {

using namespace mcu;

constexpr uint32_t kIdCodeInExtra = 4;
constexpr uint32_t kIdFirstOffset = 20, kBaseOffset = 10;
constexpr uint32_t kUserMatIdCode = 0xFFFFFFA0;

// The ID code as the download left it in the caches.
std::array<uint8_t, 16> DownloadedIdCode()
{
    std::array<uint8_t, 16> code{};
    code.fill(0xFF);
    if (GetFwCtrlData()[kIdCodeInExtra] == 1) {
        const McuDefRecord& d = GetMcuDefData();
        const uint64_t first = uint64_t(d[kIdFirstOffset]) - d[kBaseOffset];
        for (uint32_t i = 0; d[kIdFirstOffset] >= d[kBaseOffset] && i < code.size(); ++i) {
            if (const uint8_t* b = first + i < xcache::kBytes ? GetExtraCacheAddr(uint32_t(first + i)) : nullptr) {
                code[i] = *b;
            }
        }
    } else {
        GetFlashRomCacheData(fmat::kUser, kUserMatIdCode, uint32_t(code.size()), 0, code.data());
    }
    return code;
}

}  // namespace

uint32_t DO_DWNP_CLOSE(QMX_DWNP_CHKSUM_DATA* checksums)
{
    if (GetExtFlashWriteFlg() == 0) {
        ExtWriteFlashData(GetExtFlashVerify(), nullptr);
    }
    if (uint32_t r = ExtWriteFlashEnd()) {
        return r;
    }
    if (GetInRamDwnpCacheFlg() == 1) {
        if (uint32_t r = WriteInRamList()) {
            return r;
        }
    }
    if (GetExtramDwnpNum() != 0) {
        if (uint32_t r = WriteExtRamList()) {
            return r;
        }
    }
    if (GetStateFlashRomCache() == 1) {
        SetFlashDataClearFlg();
        if (uint32_t r = WriteFlashExec(1)) {
            return r;
        }
    }
    if (GetIdcodeChange() == 1) {
        SetIdCode(DownloadedIdCode());
    }
    ClrFlashDataClearFlg();
    GetCheckSum(checksums);
    // The download may have overwritten the target work program.
    return WriteSrmWorkProgram();
}

}  // namespace firstgen
