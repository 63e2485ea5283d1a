/*
 * Runs a complete programming job, chosen by the bits of a mask, against any engine. The order is
 * fixed: erase, memory write and verify, checksums, option settings, checksum report. The steps go
 * through the engine's own operations or single tasks, and their results pass through CheckResult,
 * so a failure leaves the try block as an exception and skips the rest. Checksums are collected in
 * the session's device description, where the report at the end finds them.
 */
#include "families/classic/ClassicAutoProcedure.h"

#include "api/AbstractProt.h"
#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/TaskManager.h"
#include "api/Task_CheckSum_Common.h"
#include "image/HexBuffer.h"

namespace {


// Folds a write and a verify of the same data into one engine call where both are wanted, so the
// engine can plan them together. With neither wanted it does nothing.
void WriteOrVerify(bool write, bool verify, u32 opts, auto&& writeCall, auto&& verifyCall)
{
    if (write && verify) {
        CheckResult(writeCall(opts | OPT_VERIFY_AFTER_WRITE));
    } else if (write) {
        CheckResult(writeCall(opts));
    } else if (verify) {
        CheckResult(verifyCall(opts));
    }
}

}  // namespace

u32 RunClassicAutoProcedure(AbstractProt& engine, const FlashSession& session, TaskManager& tasks, u32 mask,
                            const HexBuffer& image, const AddressRange& ranges, u32 sumKind, u32 opts)
{
    DeviceInfo& device = *session.device;
    const MemoryInfo& memory = device.memory;
    // The caller's own verify-after-write bit is removed so that the mask alone decides whether a
    // write is verified; WriteOrVerify puts it back when both are asked for.
    const u32 stepOpts = opts & ~OPT_VERIFY_AFTER_WRITE;
    // Kind 10 is where an engine tells whether it has option settings; the ORV engine answers 0
    // for KilnF2 devices, which turns the option step off.
    const u32 optionsSupported = engine.GetDeviceInfo(10);

    AddressRange work;
    if ((opts & AUTO_EVERY_AREA) != 0) {
        // The caller's ranges are ignored in this case and not even checked.
        work = memory.AreaToAddressList(AREA_SELECT_MEMORY, MemoryInfo::Any);
    } else {
        work = memory.NormalizeAddressRange(ranges);
        // Refused before anything is cleared or erased, so the checksums of an earlier job survive
        // a bad range.
        if (memory.IsStrideOverArea(work)) return SetResult(qvlerr::INVALID_ADDRESS);
    }

    // The counter must start at zero, because the end of the job uses it to tell whether anything
    // ran at all.
    tasks.runCount = 0;
    tasks.Clear();
    device.checksumKind = 0;
    device.deviceChecksums.clear();
    device.fileChecksums.clear();
    try {
        if ((opts & AUTO_SKIP_ERASE) == 0) {
            // Only one erase is done, the widest one requested: with the bits for everything and
            // for ranges both set, the ranges are not erased separately.
            if ((mask & PROCEDURE_ERASE_ALL) != 0) {
                CheckResult(engine.Erase(AREA_SELECT_ALL, 0));
            } else if ((mask & PROCEDURE_ERASE_MEMORY) != 0) {
                CheckResult(engine.Erase(AREA_SELECT_MEMORY, 0));
            } else if ((mask & PROCEDURE_ERASE_RANGES) != 0) {
                // Only the erasable part of the ranges is passed on, and the erase is skipped when
                // none of it is.
                const AddressRange list = memory.FilterAddress(work, MemoryInfo::Erase);
                if (!list.IsEmpty()) CheckResult(engine.RangeEraseArray(list, 0));
            }
        }

        if ((mask & (PROCEDURE_WRITE | PROCEDURE_VERIFY)) != 0 && memory.HasAreaData(image, AREA_SELECT_MEMORY, stepOpts)) {
            const AddressRange list = memory.FilterAddress(work, MemoryInfo::Write);
            WriteOrVerify(
                (mask & PROCEDURE_WRITE) != 0, (mask & PROCEDURE_VERIFY) != 0, stepOpts,
                [&](u32 o) { return engine.RangeWriteArray(image, list, o); },
                [&](u32 o) { return engine.RangeVerifyArray(image, list, o); });
        }

        const bool checksums = (mask & (PROCEDURE_DEVICE_CHECKSUM | PROCEDURE_IMAGE_CHECKSUM)) != 0;
        if (checksums) {
            device.checksumKind = sumKind;
            // Sums are taken per area when asked for, or when this kind of checksum cannot be
            // taken over free ranges.
            if ((opts & AUTO_CHECKSUM_BY_AREA) != 0 || !DeviceInfo::SupportsRangeChecksumType(sumKind)) {
                const std::vector<u32> areas = device.GetChecksumableAreas();
                if ((mask & PROCEDURE_DEVICE_CHECKSUM) != 0) {
                    for (u32 area : areas) {
                        u32 sum = 0;
                        CheckResult(engine.CheckSum(sumKind, area, 0, &sum));
                        const AddressRange span = memory.GetAreaAddress(area, MemoryInfo::Any);
                        // The record has room for one start and end, so an area made of several
                        // ranges is listed with its first, and one without addresses as 0 to 0.
                        const Address first = span.IsEmpty() ? Address{0, 0} : span.GetList().front();
                        device.deviceChecksums.push_back({area, first.start, first.end, sum});
                    }
                }
                if ((mask & PROCEDURE_IMAGE_CHECKSUM) != 0) {
                    // The image sums are taken over the same areas as the device sums, so the two
                    // lists can be compared.
                    CheckResult(tasks.RunSingleTask(
                        new Task_CalcHexCheckSum_Common(false, AddressRange(), areas, image, sumKind)));
                }
            } else {
                const AddressRange sumRanges = device.GetChecksumableRanges(work);
                if ((mask & PROCEDURE_DEVICE_CHECKSUM) != 0) {
                    for (const Address& r : sumRanges.GetList()) {
                        u32 sum = 0;
                        CheckResult(engine.RangeCheckSum(sumKind, r.start, r.end, 0, &sum));
                        device.deviceChecksums.push_back({memory.GetAreaType(r.start), r.start, r.end, sum});
                    }
                }
                if ((mask & PROCEDURE_IMAGE_CHECKSUM) != 0) {
                    CheckResult(tasks.RunSingleTask(
                        new Task_CalcHexCheckSum_Common(true, sumRanges, std::vector<u32>(), image, sumKind)));
                }
            }
        }

        // Placed after the checksums, so the device sums are read before this job changes an
        // option setting.
        if ((mask & (PROCEDURE_WRITE_OPTIONS | PROCEDURE_VERIFY_OPTIONS)) != 0 && optionsSupported != 0 &&
            memory.HasAreaData(image, AREA_SELECT_OPTIONS, 0)) {
            WriteOrVerify(
                (mask & PROCEDURE_WRITE_OPTIONS) != 0, (mask & PROCEDURE_VERIFY_OPTIONS) != 0, stepOpts,
                [&](u32 o) { return engine.Write(image, AREA_SELECT_OPTIONS, o); },
                [&](u32 o) { return engine.Verify(image, AREA_SELECT_OPTIONS, o); });
        }

        // The report needs both lists complete, so it stays the last step.
        if (checksums) CheckResult(tasks.RunSingleTask(new Task_OutputCheckSum_Common()));
    } catch (const qvl_exception& e) {
        return e.code;
    }
    // For example, a mask with only the write bit and an image without memory data skips every
    // step; the count stays 0 and the caller gets this code instead of a success.
    if (tasks.runCount == 0) return SetResult(qvlerr::NO_DATA_OR_NOT_SUPPORTED);
    return SetResult(0);
}
