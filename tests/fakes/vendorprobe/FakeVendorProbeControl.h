#pragma once

// Control functions of the stand-in vendor probe library, for tests that
// load it. The five library functions are exported as well.
#include <cstdint>

extern "C" {
// Back to one state: no target, every call succeeding, empty log.
typedef void FakeVendor_Reset_t();
// A device model that receives every byte written, and answers through
// FakeVendor_SendToHost, one whole answer per call (after SWD was selected,
// answers of 2 to 7 bytes are padded to the 8 bytes the host reads first).
typedef void FakeVendor_SetTarget_t(void (*receive)(void* context, const uint8_t* bytes, uint32_t length),
                                    void* context);
typedef void FakeVendor_SendToHost_t(const uint8_t* bytes, uint32_t length);
// A line model that runs before every read, such as one that hands answers
// over late; null detaches it.
typedef void FakeVendor_SetOnRead_t(void (*reading)(void* context), void* context);
// The named function ("connect", "disconnect", "read", "write") answers
// result and leaves text in the error area; unterminated fills the whole
// area without a terminating zero.
typedef void FakeVendor_SetResult_t(const char* function, int result, const char* text, int unterminated);
// Calls as lines, the full length returned, what fits written.
typedef uint32_t FakeVendor_GetCalls_t(char* out, uint32_t size);
}
