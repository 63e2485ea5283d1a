/*
 * Resolves a flash-library file name to an embedded image through a fixed table that pairs each
 * name with its byte array and the address of its size. The lookup scans the table linearly and
 * compares the whole name with case, so the names used by callers, the .hex ending included, have
 * to agree with the table entries character for character.
 */
#include "families/swd/FlashLibrary.h"

#define FLASH_LIBRARY_IMAGE(name) \
    extern const u8 flm_##name[]; \
    extern const u32 flm_##name##_size;
FLASH_LIBRARY_IMAGE(FerroC_CM23)
FLASH_LIBRARY_IMAGE(FerroC_CM4)
FLASH_LIBRARY_IMAGE(FerroD_CM23)
FLASH_LIBRARY_IMAGE(FerroD_CM23_B)
FLASH_LIBRARY_IMAGE(FerroD_CM23_C)
FLASH_LIBRARY_IMAGE(KilnF_CM4)
FLASH_LIBRARY_IMAGE(COMET_CM33)
#undef FLASH_LIBRARY_IMAGE

namespace {

struct Image {
    const char* name;
    const u8* data;
    // Held as an address because the size is defined in another translation unit; it is read only
    // when an image is looked up, so the table does not depend on initialization order.
    const u32* size;
};

const Image images[] = {
    {"FerroC_CM23.hex", flm_FerroC_CM23, &flm_FerroC_CM23_size},
    {"FerroC_CM4.hex", flm_FerroC_CM4, &flm_FerroC_CM4_size},
    {"FerroD_CM23.hex", flm_FerroD_CM23, &flm_FerroD_CM23_size},
    {"FerroD_CM23_B.hex", flm_FerroD_CM23_B, &flm_FerroD_CM23_B_size},
    {"FerroD_CM23_C.hex", flm_FerroD_CM23_C, &flm_FerroD_CM23_C_size},
    {"KilnF_CM4.hex", flm_KilnF_CM4, &flm_KilnF_CM4_size},
    {"COMET_CM33.hex", flm_COMET_CM33, &flm_COMET_CM33_size},
};

constexpr u32 ENTRY_THUMB = 1;

}  // namespace

const u8* FlashLibrary::GetFlashLibraryData(std::string name, u32* size, u32* entry)
{
    for (const Image& image : images) {
        if (name == image.name) {
            *size = *image.size;
            *entry = ENTRY_THUMB;
            return image.data;
        }
    }
    *size = 0;
    return nullptr;
}
