// Program images behind image handles.
#include "api/ExportGuard.h"
#include "api/Handle.h"
#include "api/QVL.h"
#include "image/HexBuffer.h"

namespace {

// Resolves the image and runs the body on it; an unresolvable handle
// records 0xE2000002.
template <class Body>
u32 WithImage(QVL_HEXHANDLE* handle, Body&& body)
{
    return ExportGuard([&]() -> u32 {
        HexBuffer* image = GetHexInstance(handle);
        if (image == nullptr) return SetResult(qvlerr::INVALID_HANDLE);
        return body(*image);
    });
}

// The same for functions that answer with a value, 0 on failure.
template <class Body>
u32 ValueOfImage(QVL_HEXHANDLE* handle, Body&& body)
{
    return ExportGuardValue<u32>(0, [&]() -> u32 {
        HexBuffer* image = GetHexInstance(handle);
        if (image == nullptr) {
            SetResult(qvlerr::INVALID_HANDLE);
            return 0;
        }
        return body(*image);
    });
}

}  // namespace

QVL_API QVL_HEXHANDLE* QVLHex_Create(void)
{
    return ExportGuardValue<QVL_HEXHANDLE*>(nullptr, []() -> QVL_HEXHANDLE* {
        auto* image = new HexBuffer();
        try {
            return CreateHexHandle(image);
        } catch (...) {
            delete image;
            throw;
        }
    });
}

QVL_API void QVLHex_Delete(QVL_HEXHANDLE* handle)
{
    WithImage(handle, [&](HexBuffer& image) -> u32 {
        delete &image;
        ReleaseHandle(handle);
        return SetResult(qvlerr::SUCCESS);
    });
}

QVL_API uint32_t QVLHex_SetSecureLoaderPassword(QVL_HEXHANDLE* handle, uint32_t size, const uint8_t* first,
                                                const uint8_t* second)
{
    return WithImage(handle, [&](HexBuffer& image) { return image.SetSecureLoaderPassword(size, first, second); });
}

QVL_API uint32_t QVLHex_SetData(QVL_HEXHANDLE* handle, uint32_t address, uint32_t size, const uint8_t* data,
                                uint32_t flags)
{
    return WithImage(handle, [&](HexBuffer& image) { return image.SetData(address, size, data, flags); });
}

QVL_API uint32_t QVLHex_GetData(QVL_HEXHANDLE* handle, uint32_t address, uint32_t size, uint8_t* data,
                                uint32_t flags)
{
    return WithImage(handle, [&](HexBuffer& image) {
        if (data == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
        return image.GetData(address, size, data, flags);
    });
}

QVL_API uint32_t QVLHex_FillData(QVL_HEXHANDLE* handle, uint32_t address, uint32_t size, uint8_t value,
                                 uint32_t flags)
{
    return WithImage(handle, [&](HexBuffer& image) { return image.FillData(address, size, value, flags); });
}

QVL_API uint32_t QVLHex_IsBlank(QVL_HEXHANDLE* handle, uint32_t start, uint32_t end, uint32_t reserved)
{
    return ValueOfImage(handle, [&](HexBuffer& image) -> u32 { return image.IsBlank(start, end, reserved) ? 1 : 0; });
}

QVL_API uint32_t QVLHex_FindDataBlock(QVL_HEXHANDLE* handle, uint32_t start, uint32_t end, uint32_t* blockStart,
                                      uint32_t* blockSize, uint32_t unit)
{
    return WithImage(handle, [&](HexBuffer& image) {
        if (blockStart == nullptr || blockSize == nullptr || unit == 0) return SetResult(qvlerr::INVALID_ARGUMENT);
        AddressRange ranges = image.GetAlignedDataRange(start, end, unit);
        if (ranges.IsEmpty()) {
            *blockStart = end;
            *blockSize = 0;
        } else {
            const Address& first = ranges.GetList().front();
            *blockStart = first.start;
            // The size of a block over the whole space wraps to 0 in 32 bits.
            *blockSize = first.end - first.start + 1;
        }
        return SetResult(qvlerr::SUCCESS);
    });
}

QVL_API uint32_t QVLHex_IsROMMode(QVL_HEXHANDLE* handle)
{
    return ValueOfImage(handle, [&](HexBuffer& image) -> u32 { return image.IsROMMode() ? 1 : 0; });
}
