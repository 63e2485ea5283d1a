/*
 * Wraps sessions and images in tagged records for callers, and turns a handle back into its object
 * only when the tag matches, so null or the other kind of handle yields null.
 */
#include "api/Handle.h"

QVL_FLASHHANDLE* CreateFlashHandle(Flash* session)
{
    return new QVL_FLASHHANDLE{QVL_FLASHHANDLE_TAG, session, {}};
}

QVL_HEXHANDLE* CreateHexHandle(HexBuffer* image)
{
    return new QVL_HEXHANDLE{QVL_HEXHANDLE_TAG, image, {}};
}

Flash* GetFlashInstance(const QVL_FLASHHANDLE* handle)
{
    if (handle == nullptr || handle->tag != QVL_FLASHHANDLE_TAG) return nullptr;
    return handle->session;
}

HexBuffer* GetHexInstance(const QVL_HEXHANDLE* handle)
{
    if (handle == nullptr || handle->tag != QVL_HEXHANDLE_TAG) return nullptr;
    return handle->image;
}

void ReleaseHandle(void* handle)
{
    if (handle == nullptr) return;
    // Both records start with the tag.
    u32 tag = *static_cast<const u32*>(handle);
    // The low four bits tell the kinds apart: 0x9E8A9C52 masks to the family value 0x9E8A9C50,
    // while a tag of 0 does not and is left alone.
    if ((tag & 0xFFFFFFF0u) != QVL_HANDLE_FAMILY) return;
    // A stale pointer kept by a caller must no longer pass the tag check.
    if (tag == QVL_HEXHANDLE_TAG) {
        auto* record = static_cast<QVL_HEXHANDLE*>(handle);
        record->tag = 0;
        delete record;
    } else {
        auto* record = static_cast<QVL_FLASHHANDLE*>(handle);
        record->tag = 0;
        delete record;
    }
}
