#pragma once

#include "api/core/Types.h"

class Flash;
class HexBuffer;

constexpr u32 QVL_FLASHHANDLE_TAG = 0x9E8A9C51;
constexpr u32 QVL_HEXHANDLE_TAG = 0x9E8A9C52;
constexpr u32 QVL_HANDLE_FAMILY = 0x9E8A9C50;

struct QVL_FLASHHANDLE {
    u32 tag;
    Flash* session;
};

struct QVL_HEXHANDLE {
    u32 tag;
    HexBuffer* image;
};

QVL_FLASHHANDLE* CreateFlashHandle(Flash* session);
QVL_HEXHANDLE* CreateHexHandle(HexBuffer* image);
Flash* GetFlashInstance(const QVL_FLASHHANDLE* handle);
HexBuffer* GetHexInstance(const QVL_HEXHANDLE* handle);
// Frees a record of the handle family; the object it points to stays.
void ReleaseHandle(void* handle);
