/*
 * Turns user data into a flash image by putting the headers its family needs in front of it.
 * CreateFlashImage picks the layout; the builder for it finds the start address, checks which
 * markers the data already carries, writes the missing headers to the output and copies the data
 * behind them. The builders leave start_, added_ and headerCount_ on the object, and
 * GetModifiedVerifyRange uses these to leave out the added bytes, so it gives a useful answer only
 * after the image has been created.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "families/mrl/UtilityMRL.h"
#include "image/Checksum.h"
#include "image/HexBuffer.h"

namespace {

constexpr u32 COPY_PIECE = 4096;
constexpr const char* IMAGE_VERSION = "3.24.0.0";
constexpr u32 VERSION_FIELD = 16;

// The bytes start as zeros, so if GetData fills in nothing, none of the markers asked for here
// matches.
bool StartsWith(const HexBuffer& image, u32 address, char first, char second)
{
    u8 two[2] = {};
    image.GetData(address, 2, two, 0);
    return two[0] == static_cast<u8>(first) && two[1] == static_cast<u8>(second);
}

void PutU32(std::vector<u8>& bytes, u32 at, u32 value)
{
    DwordToByteLE(&bytes[at], value);
}

void PutMarker(std::vector<u8>& bytes, u32 at, u8 first, u8 second)
{
    bytes[at] = first;
    bytes[at + 1] = second;
    bytes[at + 2] = 0;
    bytes[at + 3] = 0;
}

}  // namespace

// Data that starts with 'Pp' already has its product header.
bool UtilityMRL::FlashImage::IsRequiredProductHeader(u32 address) const
{
    return !StartsWith(image_, address, 'P', 'p');
}

// 'Pp' means that the data brings its whole layout and 'Qq' that it is an image with its own
// header. Data starting with 'Qq' therefore gets product headers but no second image header.
bool UtilityMRL::FlashImage::IsRequiredImageHeader(u32 address) const
{
    return !StartsWith(image_, address, 'P', 'p') && !StartsWith(image_, address, 'Q', 'q');
}

// Layout: marker, four 32-bit fields, ctrlMode except on MRLTX, then 0xAA 0x11, the command
// length, the command and a CRC16. Unused bytes stay 0xFF. An empty result means that the command
// does not fit.
std::vector<u8> UtilityMRL::FlashImage::CreateProductHeader(MRLDeviceFamily family, u32 size,
                                                            const FlashConfigurationParameter& p)
{
    const u32 at = family == MRL_FAMILY_MRLTX ? 18 : 22;
    // 64 bits keep the size check below from wrapping with a very long command. For MRLTX and 3
    // command bytes the header needs 18 + 4 + 3 + 2 = 27 bytes.
    const u64 n = p.writeConfigCommand.size();
    // The write command comes from a file: one that does not fit is refused.
    if (at + 4 + n + 2 > size) return {};
    std::vector<u8> h(size, 0xFF);
    h[0] = 'P';
    h[1] = 'p';
    PutU32(h, 2, p.activeFwImageAddress);
    PutU32(h, 6, p.updateFwImageAddress);
    PutU32(h, 10, p.burstCmdA);
    PutU32(h, 14, p.burstCmdB);
    if (family != MRL_FAMILY_MRLTX) PutU32(h, 18, p.ctrlMode);
    h[at] = 0xAA;
    h[at + 1] = 0x11;
    WordToByteLE(&h[at + 2], static_cast<u16>(n));
    std::copy(p.writeConfigCommand.begin(), p.writeConfigCommand.end(), h.begin() + at + 4);
    // The CRC covers everything in front of it. In the 27-byte case it sums bytes 0 to 24 and is
    // stored at 25 and 26.
    const u32 crcAt = at + 4 + static_cast<u32>(n);
    Sum_CRC16 crc(0xFFFF);
    crc.Initialize();
    crc.Calc(h.data(), crcAt);
    WordToByteLE(&h[crcAt], static_cast<u16>(crc.value));
    return h;
}

// The fields reach byte 45 on MRLVX and byte 41 elsewhere, so size must be at least 46 to serve
// each family.
std::vector<u8> UtilityMRL::FlashImage::CreateImageHeader(MRLDeviceFamily family, u32 size, u32 length, u32 crc,
                                                          u32 now)
{
    std::vector<u8> h(size, 0xFF);
    h[0] = 'Q';
    h[1] = 'q';
    PutU32(h, 2, length);
    PutU32(h, 6, crc);
    // The version field is cleared first because the text fills only 8 of its 16 bytes; the rest
    // would otherwise stay 0xFF.
    std::fill(h.begin() + 10, h.begin() + 10 + VERSION_FIELD, 0x00);
    std::memcpy(&h[10], IMAGE_VERSION, std::strlen(IMAGE_VERSION));
    PutU32(h, 26, now);
    PutU32(h, 30, IMAGE_HEADER_SIZE);
    const bool w = family == MRL_FAMILY_MRLWX;
    const bool v = family == MRL_FAMILY_MRLVX;
    // MRLWX has zeros in the first marker slot. MRLVX has zeros in the second and carries 0xAA
    // 0x44 four bytes later, at 42.
    PutMarker(h, 34, w ? 0x00 : 0xAA, w ? 0x00 : 0x22);
    PutMarker(h, 38, v ? 0x00 : 0xAA, v ? 0x00 : 0x44);
    if (v) PutMarker(h, 42, 0xAA, 0x44);
    return h;
}

std::vector<u8> UtilityMRL::FlashImage::CreateBootableHeader(u32 size, u32 length)
{
    std::vector<u8> h(size, 0x00);
    h[0] = 'p';
    h[1] = 'P';
    // The length goes in high byte first, unlike the little-endian fields of the other headers:
    // 0x1234 is stored as 0x12, 0x34.
    h[6] = static_cast<u8>(length >> 8);
    h[7] = static_cast<u8>(length);
    return h;
}

// Copies start to end, both included, to the address given by to. The output must not be the
// source buffer, because the headers are written at the address where the data is still to be
// read.
u32 UtilityMRL::FlashImage::CopyUserData(HexBuffer& out, u32 start, u32 end, u32 to) const
{
    std::array<u8, COPY_PIECE> piece;
    // The counter has 64 bits so that the loop can pass an end of 0xFFFFFFFF. For 0x1000 to 0x2004
    // the pieces are 4096 and 5 bytes.
    for (u64 a = start; a <= end; a += COPY_PIECE) {
        const u32 n = static_cast<u32>(std::min<u64>(COPY_PIECE, u64{end} - a + 1));
        image_.GetData(static_cast<u32>(a), n, piece.data(), 0);
        const u64 target = u64{to} + (a - start);
        // The headers move the data upwards, so its last byte can pass the 32-bit range even if
        // the source range did not.
        if (target + n - 1 > 0xFFFFFFFFull) return SetResult(qvlerr::ADDRESS_OUTSIDE_32BIT);
        const u32 stored = out.SetData(static_cast<u32>(target), n, piece.data(), HEX_FLAG_OVERWRITE);
        if (stored != 0) return stored;
    }
    return SetResult(0);
}

u32 UtilityMRL::FlashImage::CreateOrrim(HexBuffer& out)
{
    const u32 s = GetFlashImageStartAddress(session_, range_.GetStartAddress());
    if (s == NO_START_ADDRESS) return SetResult(qvlerr::INVALID_ADDRESS);
    start_ = s;
    const u32 e = range_.GetEndAddress();
    if (e < s) return SetResult(qvlerr::INVALID_ADDRESS);
    const MRLDeviceFamily family = session_.mrl.family;
    // p is the next output address and moves past each part written; s stays the start of the
    // source data.
    u64 p = s;
    if (IsRequiredProductHeader(s)) {
        FlashConfigurationParameter config;
        const u32 found = GetExternalFlashConfig(session_, config);
        if (found != 0) return found;
        const std::vector<u8> header = CreateProductHeader(family, PRODUCT_HEADER_SIZE, config);
        if (header.empty()) {
            return SetResult(qvlerr::INVALID_SIZE, "FLASH_WRITE_CONFIG_COMMAND does not fit the product header");
        }
        out.SetData(s, PRODUCT_HEADER_SIZE, header.data(), HEX_FLAG_OVERWRITE);
        // The product header is stored twice, back to back, with the same content.
        out.SetData(s + PRODUCT_HEADER_SIZE, PRODUCT_HEADER_SIZE, header.data(), HEX_FLAG_OVERWRITE);
        p = u64{s} + 2 * PRODUCT_HEADER_SIZE;
        // The gap up to the image address is filled with 0xFF and counted as header. With s at 0,
        // headers of 0x1000 and an image address of 0x4000, the fill covers 0x2000 to 0x3FFF and
        // headerCount_ grows by 0x4000.
        if (p < config.updateFwImageAddress) {
            out.FillData(static_cast<u32>(p), static_cast<u32>(config.updateFwImageAddress - p), 0xFF,
                         HEX_FLAG_OVERWRITE);
            p = config.updateFwImageAddress;
        }
        added_ = true;
        headerCount_ += static_cast<u32>(p - s);
    }
    if (IsRequiredImageHeader(s)) {
        u32 crc = 0;
        // The CRC is taken over the user data alone and stored inverted.
        const u32 summed = image_.CalcChecksum(CHECKSUM_KIND_CRC32L, s, e, crc);
        if (summed != 0) return summed;
        const std::vector<u8> header = CreateImageHeader(family, IMAGE_HEADER_SIZE, e - s + 1, ~crc,
                                                         static_cast<u32>(std::time(nullptr)));
        out.SetData(static_cast<u32>(p), IMAGE_HEADER_SIZE, header.data(), HEX_FLAG_OVERWRITE);
        added_ = true;
        headerCount_ += IMAGE_HEADER_SIZE;
        p += IMAGE_HEADER_SIZE;
    }
    return CopyUserData(out, s, e, static_cast<u32>(p));
}

u32 UtilityMRL::FlashImage::CreateVantel(HexBuffer& out)
{
    const u32 s = GetFlashImageStartAddress(session_, range_.GetStartAddress());
    if (s == NO_START_ADDRESS) return SetResult(qvlerr::INVALID_ADDRESS);
    start_ = s;
    const u32 e = range_.GetEndAddress();
    if (e < s) return SetResult(qvlerr::INVALID_ADDRESS);
    u32 p = s;
    // Data that already starts with 'pP' is copied to its own address without a shift.
    if (!StartsWith(image_, s, 'p', 'P')) {
        const std::vector<u8> header = CreateBootableHeader(BOOTABLE_HEADER_SIZE, e - s + 1);
        out.SetData(s, BOOTABLE_HEADER_SIZE, header.data(), HEX_FLAG_OVERWRITE);
        added_ = true;
        headerCount_ += BOOTABLE_HEADER_SIZE;
        p = s + BOOTABLE_HEADER_SIZE;
    }
    return CopyUserData(out, s, e, p);
}

u32 UtilityMRL::FlashImage::CreateFlashImage(HexBuffer& out)
{
    switch (session_.mrl.family) {
    case MRL_FAMILY_MRLPX:
    // These families need no added headers: the call succeeds and leaves the output untouched, so
    // the caller has to use its own data.
    case MRL_FAMILY_LYX3Q7: return SetResult(0);
    case MRL_FAMILY_MRLTX:
    case MRL_FAMILY_MRLVX:
    case MRL_FAMILY_MRLWX: return CreateOrrim(out);
    case MRL_FAMILY_MRLKX: return CreateVantel(out);
    default: return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
}

AddressRange UtilityMRL::FlashImage::GetModifiedVerifyRange(const AddressRange& range) const
{
    AddressRange verify = range;
    // The end is inclusive, hence the minus one: start 0 and a count of 0x2400 remove 0 to 0x23FF.
    // Without the zero check the end would fall below the start.
    if (added_ && headerCount_ != 0) verify.RemoveAddress(start_, start_ + headerCount_ - 1);
    return verify;
}
