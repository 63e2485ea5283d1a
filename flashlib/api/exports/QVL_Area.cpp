// Operations on the memory areas, address ranges and options of a connected
// device, checks of an image against the device's memory map, and copies of
// ranges between images.
#include "api/core/AddressRange.h"
#include "api/DeviceInfo.h"
#include "api/ExportGuard.h"
#include "api/core/QVL.h"
#include "api/exports/ExportSupport.h"
#include "image/HexBuffer.h"

namespace {

// The caller's pairs, in the caller's order, neither sorted, merged nor
// checked: what a pair means is the engine's to judge, and it answers with
// its own code.
bool BuildRanges(u32 count, const u32* starts, const u32* ends, AddressRange& ranges)
{
    // A count of 0 makes null arrays acceptable and leaves ranges empty. QVL_AutoProcedure relies
    // on this for procedures called without ranges.
    if (count != 0 && (starts == nullptr || ends == nullptr)) {
        SetResult(qvlerr::INVALID_ARGUMENT);
        return false;
    }
    // Pair i is starts[i] with ends[i], so both arrays need count elements. Starts 0x2000, 0x0
    // with ends 0x2FFF, 0xFFF give 0x2000-0x2FFF first and 0x0-0xFFF second.
    for (u32 i = 0; i < count; ++i) ranges.AddTail(starts[i], ends[i]);
    return true;
}

// The argument checks of the range-array operations: arrays given and at
// least one pair.
bool BuildArrayRanges(u32 count, const u32* starts, const u32* ends, AddressRange& ranges)
{
    // Tested before the count, so null arrays with a count of 0 report INVALID_ARGUMENT; valid
    // arrays with a count of 0 report INVALID_ADDRESS.
    if (starts == nullptr || ends == nullptr) {
        SetResult(qvlerr::INVALID_ARGUMENT);
        return false;
    }
    if (count == 0) {
        SetResult(qvlerr::INVALID_ADDRESS);
        return false;
    }
    // The pointer test in BuildRanges cannot fail at this point; the call is there to append the
    // pairs.
    return BuildRanges(count, starts, ends, ranges);
}

// An engine operation over the ranges of two arrays, built once the handles resolved.
template <class Operation>
u32 OnEngineWithRanges(QVL_FLASHHANDLE* handle, u32 count, const u32* starts, const u32* ends, Operation&& operation)
{
    // The ranges live on this frame and are destroyed when the operation returns, so an engine
    // must not keep a reference to them.
    return OnEngine(handle, [&](AbstractProt& engine) -> u32 {
        AddressRange ranges;
        if (!BuildArrayRanges(count, starts, ends, ranges)) return GetResult();
        return operation(engine, ranges);
    });
}

// Failures surface in a fixed order: session, engine, image, then arrays. The operation runs once
// all of them are in order, so a bad array never leads to a partly executed device operation.
template <class Operation>
u32 OnEngineWithImageRanges(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, ExportUse use, u32 count,
                            const u32* starts, const u32* ends, Operation&& operation)
{
    return OnEngineWithImage(handle, image, use, [&](AbstractProt& engine, HexBuffer& buffer) -> u32 {
        AddressRange ranges;
        if (!BuildArrayRanges(count, starts, ends, ranges)) return GetResult();
        return operation(engine, buffer, ranges);
    });
}

}  // namespace

// Checks against the device's memory map.

QVL_API uint32_t QVL_CheckAreaOver(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image)
{
    // Uses the session directly and not OnEngine, because the check is a method of the session; a
    // session whose GetEngine gives null can still answer it.
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        // Read is enough for the image, so the check can run inside a callback of a call that is
        // reading the same image. The session, however, must not be in use by that call.
        HexBuffer* buffer = ResolveImage(image, ExportUse::Read);
        if (buffer == nullptr) return GetResult();
        return session->CheckAreaOver(*buffer);
    });
}

QVL_API uint32_t QVL_HasAreaData(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t area)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        HexBuffer* buffer = ResolveImage(image, ExportUse::Read);
        if (buffer == nullptr) return GetResult();
        // The return value has two sources: the recorded result code when a handle fails,
        // otherwise whatever HasAreaData gives for the area.
        return session->HasAreaData(*buffer, area);
    });
}

QVL_API uint32_t QVL_HexChecksum(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t kind, uint32_t area,
                                 uint32_t reserved, uint32_t* checksum)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        HexBuffer* buffer = ResolveImage(image, ExportUse::Read);
        if (buffer == nullptr) return GetResult();
        if (MissingArgument(checksum)) return GetResult();
        // The sum is calculated from the image by the memory map in the session's device
        // description; no engine is asked for, in contrast to QVL_Checksum.
        return session->GetDevice().memory.CalcHexChecksum(*buffer, kind, area, reserved, checksum);
    });
}

// Operations on whole areas.

QVL_API uint32_t QVL_BlankCheck(QVL_FLASHHANDLE* handle, uint32_t area, uint32_t option, uint32_t* blank)
{
    return OnEngine(handle, [&](AbstractProt& engine) -> u32 {
        // The output pointer is checked before the engine is called, so a null one costs no
        // exchange with the device.
        if (MissingArgument(blank)) return GetResult();
        return engine.BlankCheck(area, option, blank);
    });
}

QVL_API uint32_t QVL_Erase(QVL_FLASHHANDLE* handle, uint32_t area, uint32_t flags)
{
    // Area and flags are not checked here; the engine's result is the caller's result.
    return OnEngine(handle, [&](AbstractProt& engine) { return engine.Erase(area, flags); });
}

QVL_API uint32_t QVL_Write(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t area, uint32_t flags)
{
    // The image is the source of a write, so it is taken for Read and may be shared with other
    // readers.
    return OnEngineWithImage(handle, image, ExportUse::Read,
                             [&](AbstractProt& engine, HexBuffer& buffer) { return engine.Write(buffer, area, flags); });
}

QVL_API uint32_t QVL_Verify(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t area, uint32_t flags)
{
    // Verifying compares against the image and asks for Read, as writing does.
    return OnEngineWithImage(handle, image, ExportUse::Read, [&](AbstractProt& engine, HexBuffer& buffer) {
        return engine.Verify(buffer, area, flags);
    });
}

QVL_API uint32_t QVL_Read(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t area, uint32_t flags)
{
    // Here the data flow the other way, from the device into the image. Change keeps out calls
    // that would otherwise see it half filled.
    return OnEngineWithImage(handle, image, ExportUse::Change,
                             [&](AbstractProt& engine, HexBuffer& buffer) { return engine.Read(buffer, area, flags); });
}

QVL_API uint32_t QVL_Checksum(QVL_FLASHHANDLE* handle, uint32_t method, uint32_t area, uint32_t option,
                              uint32_t* checksum)
{
    return OnEngine(handle, [&](AbstractProt& engine) -> u32 {
        if (MissingArgument(checksum)) return GetResult();
        // The engine supplies this checksum; QVL_HexChecksum is the counterpart that works on an
        // image.
        return engine.CheckSum(method, area, option, checksum);
    });
}

QVL_API uint32_t QVL_AutoProcedure(QVL_FLASHHANDLE* handle, uint32_t procedure, QVL_HEXHANDLE* image, uint32_t count,
                                   const uint32_t* starts, const uint32_t* ends, uint32_t option, uint32_t flags)
{
    // The image handle is required whatever the procedure is, since OnEngineWithImage fails
    // without one.
    return OnEngineWithImage(handle, image, ExportUse::Read, [&](AbstractProt& engine, HexBuffer& buffer) -> u32 {
        AddressRange ranges;
        // BuildRanges and not BuildArrayRanges: a count of 0 is valid here and passes an empty
        // range list. With a count above 0, a null array still ends in INVALID_ARGUMENT.
        if (!BuildRanges(count, starts, ends, ranges)) return GetResult();
        return engine.AutoProcedure(procedure, buffer, ranges, option, flags);
    });
}

// Operations on address ranges.

QVL_API uint32_t QVL_RangeBlankCheck(QVL_FLASHHANDLE* handle, uint32_t start, uint32_t end, uint32_t option,
                                     uint32_t* blank)
{
    return OnEngine(handle, [&](AbstractProt& engine) -> u32 {
        if (MissingArgument(blank)) return GetResult();
        // Start and end go straight to the engine without an AddressRange, so their order and
        // alignment are for the engine to judge.
        return engine.RangeBlankCheck(start, end, option, blank);
    });
}

QVL_API uint32_t QVL_RangeChecksum(QVL_FLASHHANDLE* handle, uint32_t method, uint32_t start, uint32_t end,
                                   uint32_t option, uint32_t* checksum)
{
    return OnEngine(handle, [&](AbstractProt& engine) -> u32 {
        if (MissingArgument(checksum)) return GetResult();
        // Only the output pointer is checked here; method, bounds and option reach the engine as
        // given.
        return engine.RangeCheckSum(method, start, end, option, checksum);
    });
}

QVL_API uint32_t QVL_RangeEraseArray(QVL_FLASHHANDLE* handle, uint32_t count, const uint32_t* starts,
                                     const uint32_t* ends, uint32_t flags)
{
    // The whole list goes to the engine in one call, so the caller gets one result for all ranges
    // and not one per pair.
    return OnEngineWithRanges(handle, count, starts, ends, [&](AbstractProt& engine, const AddressRange& ranges) {
        return engine.RangeEraseArray(ranges, flags);
    });
}

QVL_API uint32_t QVL_RangeWriteArray(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t count,
                                     const uint32_t* starts, const uint32_t* ends, uint32_t flags)
{
    // The bytes come from the image and the ranges say which addresses to write, so the image is
    // taken for Read.
    return OnEngineWithImageRanges(handle, image, ExportUse::Read, count, starts, ends,
                                   [&](AbstractProt& engine, HexBuffer& buffer, const AddressRange& ranges) {
                                       return engine.RangeWriteArray(buffer, ranges, flags);
                                   });
}

QVL_API uint32_t QVL_RangeVerifyArray(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t count,
                                      const uint32_t* starts, const uint32_t* ends, uint32_t flags)
{
    // Same frame and checks as the array write, which lets the caller reuse the same arrays to
    // verify what was written.
    return OnEngineWithImageRanges(handle, image, ExportUse::Read, count, starts, ends,
                                   [&](AbstractProt& engine, HexBuffer& buffer, const AddressRange& ranges) {
                                       return engine.RangeVerifyArray(buffer, ranges, flags);
                                   });
}

QVL_API uint32_t QVL_RangeReadArray(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t count,
                                    const uint32_t* starts, const uint32_t* ends, uint32_t flags)
{
    // The engine stores what it reads in the image, hence Change. A call already using that image
    // makes this one fail before the device is accessed.
    return OnEngineWithImageRanges(handle, image, ExportUse::Change, count, starts, ends,
                                   [&](AbstractProt& engine, HexBuffer& buffer, const AddressRange& ranges) {
                                       return engine.RangeReadArray(buffer, ranges, flags);
                                   });
}

QVL_API uint32_t QVL_RangeErase(QVL_FLASHHANDLE* handle, uint32_t start, uint32_t end, uint32_t flags)
{
    // The addresses of the two parameters serve as arrays of one element: 0x1000 and 0x1FFF become
    // count 1 with the single pair 0x1000-0x1FFF. They stay valid because the array function
    // finishes before this one returns.
    return QVL_RangeEraseArray(handle, 1, &start, &end, flags);
}

QVL_API uint32_t QVL_RangeWrite(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t start, uint32_t end,
                                uint32_t flags)
{
    // Forwarding to the exported array function keeps guard, handle checks and result codes
    // identical for one range and for many.
    return QVL_RangeWriteArray(handle, image, 1, &start, &end, flags);
}

QVL_API uint32_t QVL_RangeVerify(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t start, uint32_t end,
                                 uint32_t flags)
{
    return QVL_RangeVerifyArray(handle, image, 1, &start, &end, flags);
}

QVL_API uint32_t QVL_RangeRead(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t start, uint32_t end,
                               uint32_t flags)
{
    // The image needs Change access here too; the array function asks for it, so this wrapper must
    // not resolve the handle itself.
    return QVL_RangeReadArray(handle, image, 1, &start, &end, flags);
}

QVL_API uint32_t QVL_RangeCopyHex(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* source, QVL_HEXHANDLE* destination,
                                  uint32_t count, const uint32_t* starts, const uint32_t* ends, uint32_t fillFlags)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        // The source is resolved before the destination, so with two bad image handles the source
        // is the one that stops the call. The source stays readable by others, while the
        // destination is claimed for Change.
        HexBuffer* from = ResolveImage(source, ExportUse::Read);
        if (from == nullptr) return GetResult();
        HexBuffer* to = ResolveImage(destination, ExportUse::Change);
        if (to == nullptr) return GetResult();
        // Null arrays are refused even for a count of 0. With valid arrays a count of 0 does reach
        // the session, unlike in the range-array operations above. The first null pointer ends the
        // test, so the failure is recorded once.
        if (MissingArgument(starts) || MissingArgument(ends)) return GetResult();
        return session->RangeCopyHex(*from, *to, count, starts, ends, fillFlags);
    });
}

// Device options; the option data live in the image.

QVL_API uint32_t QVL_WriteDeviceOption(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t options,
                                       uint32_t flags)
{
    // The options travel from the image to the device, so the image is only read.
    return OnEngineWithImage(handle, image, ExportUse::Read, [&](AbstractProt& engine, HexBuffer& buffer) {
        return engine.WriteDeviceOption(buffer, options, flags);
    });
}

QVL_API uint32_t QVL_VerifyDeviceOption(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t options,
                                        uint32_t flags)
{
    // Options on the device are compared with those in the image, which therefore needs Read as
    // for writing.
    return OnEngineWithImage(handle, image, ExportUse::Read, [&](AbstractProt& engine, HexBuffer& buffer) {
        return engine.VerifyDeviceOption(buffer, options, flags);
    });
}

QVL_API uint32_t QVL_ReadDeviceOption(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t options,
                                      uint32_t flags)
{
    // The options read from the device are stored in the image, so this one of the three needs
    // Change.
    return OnEngineWithImage(handle, image, ExportUse::Change, [&](AbstractProt& engine, HexBuffer& buffer) {
        return engine.ReadDeviceOption(buffer, options, flags);
    });
}
