/*
 * Finds a carried image by comparing lowercased copies of the names in table order, so the first
 * of several equal names wins.
 */
#include "link/InternalFile.h"

#include "api/core/Utility.h"

const u8* GetInternalFile(const std::string& name, u32* size)
{
    std::string wanted = name;
    string_ToLower(wanted);
    for (u32 i = 0; i < INTERNAL_IMAGE_COUNT; ++i) {
        std::string candidate = INTERNAL_IMAGES[i].name;
        string_ToLower(candidate);
        if (candidate == wanted) {
            *size = INTERNAL_IMAGES[i].size;
            return INTERNAL_IMAGES[i].bytes;
        }
    }
    *size = 0;
    return nullptr;
}
