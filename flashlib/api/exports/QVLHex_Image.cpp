// Program images behind image handles.
#include "api/ExportGuard.h"
#include "api/Handle.h"
#include "api/exports/ExportSupport.h"
#include "api/core/QVL.h"
#include "image/HexBuffer.h"

QVL_API QVL_HEXHANDLE* QVLHex_Create(void)
{
    // The null pointer is what the guard hands back on failure, so a caller tests the handle
    // itself and not a result code.
    return ExportGuardValue<QVL_HEXHANDLE*>(nullptr, []() -> QVL_HEXHANDLE* {
        auto* image = new HexBuffer();
        try {
            return CreateHexHandle(image);
        } catch (...) {
            // Until CreateHexHandle returns, nothing else owns the image. It is freed here and the
            // exception goes on to the guard, which must not let it cross the C interface.
            delete image;
            throw;
        }
    });
}

QVL_API void QVLHex_Delete(QVL_HEXHANDLE* handle)
{
    // Asking for Change makes the deletion fail with INVALID_STATE while an enclosing call still
    // works on the image. The function returns nothing, so that refusal shows only in the recorded
    // result.
    WithImage(handle, ExportUse::Change, [&](HexBuffer& image) -> u32 {
        // The hold is a member of the handle, so the use taken by ResolveImage has to be dropped
        // while the handle still exists. The image goes next and the handle last.
        ForgetExportUse(handle->hold);
        delete &image;
        ReleaseHandle(handle);
        return SetResult(qvlerr::SUCCESS);
    });
}

QVL_API uint32_t QVLHex_SetSecureLoaderPassword(QVL_HEXHANDLE* handle, uint32_t size, const uint8_t* first,
                                                const uint8_t* second)
{
    // Size and both pointers reach the image unchecked; judging them is left to
    // SetSecureLoaderPassword.
    return WithImage(handle, ExportUse::Change,
                     [&](HexBuffer& image) { return image.SetSecureLoaderPassword(size, first, second); });
}

QVL_API uint32_t QVLHex_SetData(QVL_HEXHANDLE* handle, uint32_t address, uint32_t size, const uint8_t* data,
                                uint32_t flags)
{
    return WithImage(handle, ExportUse::Change,
                     [&](HexBuffer& image) { return image.SetData(address, size, data, flags); });
}

QVL_API uint32_t QVLHex_GetData(QVL_HEXHANDLE* handle, uint32_t address, uint32_t size, uint8_t* data,
                                uint32_t flags)
{
    return WithImage(handle, ExportUse::Read, [&](HexBuffer& image) {
        // The handle is resolved first, so a bad handle together with a null buffer reports
        // INVALID_HANDLE, not INVALID_ARGUMENT.
        if (data == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
        return image.GetData(address, size, data, flags);
    });
}

QVL_API uint32_t QVLHex_FillData(QVL_HEXHANDLE* handle, uint32_t address, uint32_t size, uint8_t value,
                                 uint32_t flags)
{
    return WithImage(handle, ExportUse::Change,
                     [&](HexBuffer& image) { return image.FillData(address, size, value, flags); });
}

QVL_API uint32_t QVLHex_IsBlank(QVL_HEXHANDLE* handle, uint32_t start, uint32_t end, uint32_t reserved)
{
    // 0 stands both for "not blank" and for a handle that could not be resolved; the return value
    // alone does not tell them apart.
    return ValueOfImage(handle, [&](HexBuffer& image) -> u32 { return image.IsBlank(start, end, reserved) ? 1 : 0; });
}

QVL_API uint32_t QVLHex_FindDataBlock(QVL_HEXHANDLE* handle, uint32_t start, uint32_t end, uint32_t* blockStart,
                                      uint32_t* blockSize, uint32_t unit)
{
    return WithImage(handle, ExportUse::Read, [&](HexBuffer& image) {
        // A unit of 0 is refused here, although the alignment helpers take it as no alignment.
        if (blockStart == nullptr || blockSize == nullptr || unit == 0) return SetResult(qvlerr::INVALID_ARGUMENT);
        Address first{};
        // Block ends are inclusive, hence the + 1: a block from 0x1000 to 0x10FF has size 0x100.
        // When nothing is found the outputs are end and 0. A block over the whole space also has
        // size 0 but starts at 0, so the start tells the two apart.
        if (!image.FindAlignedDataBlock(start, end, unit, first)) {
            *blockStart = end;
            *blockSize = 0;
        } else {
            *blockStart = first.start;
            // The size of a block over the whole space wraps to 0 in 32 bits.
            *blockSize = first.end - first.start + 1;
        }
        // Finding no block is a success too; callers detect it from the outputs, not from the
        // result.
        return SetResult(qvlerr::SUCCESS);
    });
}

QVL_API uint32_t QVLHex_IsROMMode(QVL_HEXHANDLE* handle)
{
    // As with the blank test, 0 also covers a handle that did not resolve.
    return ValueOfImage(handle, [&](HexBuffer& image) -> u32 { return image.IsROMMode() ? 1 : 0; });
}

QVL_API uint32_t QVLHex_SetPassword(QVL_HEXHANDLE* handle, const char* password, uint32_t flags)
{
    // Change is needed although no image bytes are passed: the password is set on the image
    // object, which an enclosing call may be using.
    return WithImage(handle, ExportUse::Change, [&](HexBuffer& image) {
        if (password == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
        return image.SetCryptoPassword(password, flags);
    });
}

QVL_API uint32_t QVLHex_LoadFile(QVL_HEXHANDLE* handle, const char* file, uint32_t flags)
{
    return WithImage(handle, ExportUse::Change, [&](HexBuffer& image) {
        if (file == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
        return image.LoadFile(file, flags);
    });
}

QVL_API uint32_t QVLHex_LoadFileOffset(QVL_HEXHANDLE* handle, const char* file, uint32_t offset, uint32_t flags)
{
    return WithImage(handle, ExportUse::Change, [&](HexBuffer& image) {
        if (file == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
        // The offset sits between file and flags and selects the three-argument overload; leaving
        // it out would still compile and load without an offset.
        return image.LoadFile(file, offset, flags);
    });
}

QVL_API uint32_t QVLHex_LoadBinary(QVL_HEXHANDLE* handle, uint32_t address, const char* file, uint32_t flags)
{
    return WithImage(handle, ExportUse::Change, [&](HexBuffer& image) {
        if (file == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
        return image.LoadBinary(address, file, flags);
    });
}

QVL_API uint32_t QVLHex_SaveFile(QVL_HEXHANDLE* handle, const char* file, uint32_t kind, uint32_t flags)
{
    // Saving counts as reading, so it is allowed from a callback of a call that itself only reads
    // this image.
    return WithImage(handle, ExportUse::Read, [&](HexBuffer& image) {
        if (file == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
        return image.SaveFile(file, kind, flags);
    });
}

QVL_API uint32_t QVLHex_SaveBinary(QVL_HEXHANDLE* handle, const char* file, uint32_t address, uint32_t size,
                                   uint32_t flags)
{
    return WithImage(handle, ExportUse::Read, [&](HexBuffer& image) {
        // An empty range is refused before SaveBinary is called, so no size of 0 reaches it.
        if (file == nullptr || size == 0) return SetResult(qvlerr::INVALID_ARGUMENT);
        return image.SaveBinary(file, address, size, flags);
    });
}

QVL_API uint32_t QVLHex_GetChecksum(QVL_HEXHANDLE* handle, uint32_t kind, uint32_t start, uint32_t end,
                                    uint32_t, uint32_t* checksum)
{
    // The unnamed fourth parameter is ignored, so any value is accepted there. It keeps its place
    // in the signature because callers pass checksum after it.
    return WithImage(handle, ExportUse::Read, [&](HexBuffer& image) {
        if (checksum == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
        return image.CalcChecksum(kind, start, end, *checksum);
    });
}

QVL_API uint32_t QVLHex_SetOption(QVL_HEXHANDLE* handle, uint32_t type, uint32_t size, const void* data)
{
    // Unlike GetOption, a null data pointer is not stopped here but handed to the image with the
    // type and size.
    return WithImage(handle, ExportUse::Change, [&](HexBuffer& image) { return image.SetOption(type, size, data); });
}

QVL_API uint32_t QVLHex_GetOption(QVL_HEXHANDLE* handle, uint32_t type, uint32_t size, void* data)
{
    return WithImage(handle, ExportUse::Read, [&](HexBuffer& image) {
        if (data == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
        return image.GetOption(type, size, data);
    });
}

QVL_API uint32_t QVLHex_GetOptionSize(QVL_HEXHANDLE* handle, uint32_t type)
{
    // Gives the size to allocate before QVLHex_GetOption. A 0 may also mean that the handle did
    // not resolve.
    return ValueOfImage(handle, [&](HexBuffer& image) { return image.GetOptionSize(type); });
}
