#pragma once

#include "api/ExportGuard.h"
#include "api/core/Types.h"

class Flash;
class HexBuffer;

constexpr u32 QVL_FLASHHANDLE_TAG = 0x9E8A9C51;
constexpr u32 QVL_HEXHANDLE_TAG = 0x9E8A9C52;
constexpr u32 QVL_HANDLE_FAMILY = 0x9E8A9C50;

// Behind the fields of the records, which the caller treats as opaque, the
// library keeps what running exported calls hold of the object.
struct QVL_FLASHHANDLE {
    u32 tag;
    Flash* session;
    ExportHold hold;
};

struct QVL_HEXHANDLE {
    u32 tag;
    HexBuffer* image;
    ExportHold hold;
};

QVL_FLASHHANDLE* CreateFlashHandle(Flash* session);
QVL_HEXHANDLE* CreateHexHandle(HexBuffer* image);
Flash* GetFlashInstance(const QVL_FLASHHANDLE* handle);
HexBuffer* GetHexInstance(const QVL_HEXHANDLE* handle);
// Frees a record of the handle family; the object it points to stays.
void ReleaseHandle(void* handle);
