// Port listing and the functions forwarded to the session's link.
#include "api/ExportGuard.h"
#include "api/core/QVL.h"
#include "api/exports/ExportSupport.h"

QVL_API uint32_t QVL_GetCommList(uint32_t tool, uint32_t maximum, tag_QVL_CommListInfo* entries)
{
    // The return value is the number of entries, so errors are reported as 0 with the reason in
    // the last result.
    return ExportGuardValue<u32>(0, [&]() -> u32 {
        // A null array is accepted when maximum is 0, as there is then no room to fill; with any
        // other maximum it ends the call.
        if (maximum != 0 && MissingArgument(entries)) return 0;
        u32 count = 0;
        if (!AbstractDriver::GetCommList(tool, maximum, entries, &count)) {
            // The driver reports a refusal as false and not as a code, so one is recorded here.
            // Without it a refused listing would look just like an empty one, since both return 0.
            SetResult(qvlerr::INVALID_ARGUMENT);
            return 0;
        }
        return count;
    });
}

QVL_API uint32_t QVL_GetCommStatus(QVL_FLASHHANDLE* handle, tag_QVL_CommStatus* status)
{
    return ExportGuard([&]() -> u32 {
        // The functions from here on work on the session's driver and bypass the engine.
        // ResolveDriver comes first in each, so a handle without a driver is reported ahead of any
        // bad pointer.
        AbstractDriver* driver = ResolveDriver(handle);
        if (driver == nullptr) return GetResult();
        if (MissingArgument(status)) return GetResult();
        return driver->GetCommStatus(status);
    });
}

QVL_API uint32_t QVL_GetTargetStatus(QVL_FLASHHANDLE* handle, tag_QVL_TargetStatus* status)
{
    return ExportGuard([&]() -> u32 {
        AbstractDriver* driver = ResolveDriver(handle);
        if (driver == nullptr) return GetResult();
        if (MissingArgument(status)) return GetResult();
        return driver->GetTargetStatus(status);
    });
}

QVL_API uint32_t QVL_SetPowerSupply(QVL_FLASHHANDLE* handle, uint16_t voltage)
{
    return ExportGuard([&]() -> u32 {
        AbstractDriver* driver = ResolveDriver(handle);
        if (driver == nullptr) return GetResult();
        return driver->SetPowerSupply(voltage);
    });
}

QVL_API uint32_t QVL_SetIO(QVL_FLASHHANDLE* handle, uint32_t levels, uint32_t directions)
{
    return ExportGuard([&]() -> u32 {
        AbstractDriver* driver = ResolveDriver(handle);
        if (driver == nullptr) return GetResult();
        return driver->SetIO(levels, directions);
    });
}

QVL_API uint32_t QVL_GetIO(QVL_FLASHHANDLE* handle, uint32_t* levels, uint32_t* directions)
{
    return ExportGuard([&]() -> u32 {
        AbstractDriver* driver = ResolveDriver(handle);
        if (driver == nullptr) return GetResult();
        // Both outputs are required. The test stops at the first null, so levels is the one
        // reported when both are missing.
        if (MissingArgument(levels) || MissingArgument(directions)) return GetResult();
        return driver->GetIO(levels, directions);
    });
}

QVL_API uint32_t QVL_SetReset(QVL_FLASHHANDLE* handle, uint8_t level)
{
    return ExportGuard([&]() -> u32 {
        AbstractDriver* driver = ResolveDriver(handle);
        if (driver == nullptr) return GetResult();
        return driver->SetReset(level);
    });
}

QVL_API uint32_t QVL_GetReset(QVL_FLASHHANDLE* handle, uint8_t* level)
{
    return ExportGuard([&]() -> u32 {
        AbstractDriver* driver = ResolveDriver(handle);
        if (driver == nullptr) return GetResult();
        if (MissingArgument(level)) return GetResult();
        return driver->GetReset(level);
    });
}

QVL_API uint32_t QVL_SetTimeout(QVL_FLASHHANDLE* handle, uint32_t milliseconds)
{
    return ExportGuard([&]() -> u32 {
        AbstractDriver* driver = ResolveDriver(handle);
        if (driver == nullptr) return GetResult();
        return driver->SetTimeout(milliseconds);
    });
}

QVL_API uint32_t QVL_GetTimeout(QVL_FLASHHANDLE* handle, uint32_t* milliseconds)
{
    return ExportGuard([&]() -> u32 {
        AbstractDriver* driver = ResolveDriver(handle);
        if (driver == nullptr) return GetResult();
        if (MissingArgument(milliseconds)) return GetResult();
        *milliseconds = driver->GetTimeout();
        // GetTimeout returns the value itself and not a result code, so success has to be recorded
        // here; otherwise the last result could still be that of an earlier call.
        return SetResult(0);
    });
}

QVL_API uint32_t QVL_DrvModeEntry(QVL_FLASHHANDLE* handle, uint8_t mode, const uint16_t* sequence)
{
    return ExportGuard([&]() -> u32 {
        AbstractDriver* driver = ResolveDriver(handle);
        if (driver == nullptr) return GetResult();
        // The sequence is not tested for null here, which leaves it to the driver to decide which
        // modes need one.
        return driver->RunModeEntry(mode, sequence);
    });
}

QVL_API uint32_t QVL_DrvSetBaudrate(QVL_FLASHHANDLE* handle, uint32_t rate)
{
    return ExportGuard([&]() -> u32 {
        AbstractDriver* driver = ResolveDriver(handle);
        if (driver == nullptr) return GetResult();
        // This sets the rate on the driver alone. QVL_SetupBaudrate goes through the engine, which
        // in the ORV case runs a task for the change, so the two are not interchangeable.
        return driver->SetBaudrate(rate);
    });
}

QVL_API uint32_t QVL_DrvSendRecv(QVL_FLASHHANDLE* handle, const uint8_t* send, uint32_t sendLength, uint8_t* receive,
                                 uint32_t receiveLength)
{
    return ExportGuard([&]() -> u32 {
        AbstractDriver* driver = ResolveDriver(handle);
        if (driver == nullptr) return GetResult();
        // Pointers and lengths are passed on as given, without a null test, so a transfer in one
        // direction can leave out the other buffer as far as this function is concerned. Whether a
        // given combination is valid is the driver's decision.
        return driver->SendRecv(send, sendLength, receive, receiveLength);
    });
}

QVL_API uint32_t QVL_DrvSetWait(QVL_FLASHHANDLE* handle, uint32_t dataWait, uint32_t frameWait)
{
    return ExportGuard([&]() -> u32 {
        AbstractDriver* driver = ResolveDriver(handle);
        if (driver == nullptr) return GetResult();
        // The two waits are set one after the other and nothing is read back from either call, so
        // the function reports 0 once a driver has been found. Both are replaced each time; there
        // is no value here that keeps the old one.
        driver->SetDataWait(dataWait);
        driver->SetFrameWait(frameWait);
        return SetResult(0);
    });
}
