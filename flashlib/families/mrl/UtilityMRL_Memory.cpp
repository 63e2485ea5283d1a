/*
 * Gives typed access to device memory through the debugger calls of the link. The 16-bit and
 * 32-bit forms convert to and from little-endian bytes, so the result does not depend on the
 * host's byte order, and the link's result code is handed back unchanged.
 */
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "families/mrl/UtilityMRL.h"
#include "link/AbstractDriver.h"

u32 UtilityMRL::MemWrite(AbstractDriver& link, u32 address, u32 length, const u8* bytes)
{
    return link.Debugger_WriteMemory(address, length, bytes);
}

u32 UtilityMRL::MemWriteU08(AbstractDriver& link, u32 address, u8 value)
{
    return link.Debugger_WriteMemory(address, 1, &value);
}

u32 UtilityMRL::MemWriteU16(AbstractDriver& link, u32 address, u16 value)
{
    u8 bytes[2];
    WordToByteLE(bytes, value);
    return link.Debugger_WriteMemory(address, 2, bytes);
}

u32 UtilityMRL::MemWriteU32(AbstractDriver& link, u32 address, u32 value)
{
    u8 bytes[4];
    DwordToByteLE(bytes, value);
    return link.Debugger_WriteMemory(address, 4, bytes);
}

// The buffer must have room for length bytes.
u32 UtilityMRL::MemRead(AbstractDriver& link, u32 address, u32 length, u8* bytes)
{
    return link.Debugger_ReadMemory(address, length, bytes);
}

u32 UtilityMRL::MemReadU08(AbstractDriver& link, u32 address, u8* value)
{
    *value = 0;
    return link.Debugger_ReadMemory(address, 1, value);
}

u32 UtilityMRL::MemReadU16(AbstractDriver& link, u32 address, u16* value)
{
    u8 bytes[2] = {};
    const u32 result = link.Debugger_ReadMemory(address, 2, bytes);
    *value = ByteToWordLE(bytes);
    return result;
}

// The value is written even when the read fails, and is 0 if no byte arrived, so callers must
// check the result. Bytes 78 56 34 12 give 0x12345678.
u32 UtilityMRL::MemReadU32(AbstractDriver& link, u32 address, u32* value)
{
    u8 bytes[4] = {};
    const u32 result = link.Debugger_ReadMemory(address, 4, bytes);
    *value = ByteToDwordLE(bytes);
    return result;
}
