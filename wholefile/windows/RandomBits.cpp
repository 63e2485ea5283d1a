/*
 * Fills all 64 bits from the system's preferred generator and returns a failure as a Win32 error,
 * 0 on success.
 */
#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>

#include "wholefile/TemporaryName.h"

namespace wholefile {

int RandomBits(uint64_t* bits)
{
    const NTSTATUS status =
        BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bits), sizeof *bits, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return status >= 0 ? 0 : int(RtlNtStatusToDosError(status));
}

}  // namespace wholefile
