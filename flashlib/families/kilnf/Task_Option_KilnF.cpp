/*
 * Reads, writes and compares a device's option settings: option bytes, lock bits, OTP, protection
 * flags, ID code and passwords. Devices with INFO_ORV are held to the lock bits; for others
 * _ReadOthers, _WriteOthers and _Compare go through the settings in turn and stop at the first
 * failure. Lock bits and OTP share one code format in which a clear bit marks a block, and
 * CODE_LAYOUT together with KilnFLockBitBlocks ties bits to addresses in both directions. Reading
 * turns a code into address ranges in the image; writing lays such ranges over the code the device
 * already holds.
 */
#include "families/kilnf/Task_Option_KilnF.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "families/kilnf/BootKilnF.h"
#include "families/kilnf/KilnFDevice.h"
#include "families/kilnf/KilnFLockBitBlocks.h"
#include "families/kilnf/KilnFTaskSupport.h"
#include "image/HexBuffer.h"

using namespace KilnFOption;

namespace {

constexpr u32 LOCK_BIT_TIMEOUT_MS = 30000;

// Where each area's blocks sit in the 98-byte lock-bit and OTP code.
struct CodeLayout {
    u32 areaType;
    u32 firstBit;
    u32 bitCount;
};
// Each area starts on a byte boundary. The 518 bits of the first end in byte 64, so the second
// starts at byte 65 (bit 520); its 256 bits fill bytes 65 to 96, and the single user boot bit is
// bit 0 of byte 97, the last of the 98 bytes.
constexpr CodeLayout CODE_LAYOUT[] = {
    {AREA_CODE_FLASH_1, 0, 518},
    {AREA_CODE_FLASH_2, 65 * 8, 256},
    {AREA_USER_BOOT_1, 97 * 8, 1},
};

// The most bits any one area has in the code: no block past them has a number.
constexpr u32 MostCodeBits()
{
    u32 most = 0;
    for (const CodeLayout& l : CODE_LAYOUT) most = std::max(most, l.bitCount);
    return most;
}

// Null means the area type has no bits in the code; callers have to check for it.
const CodeLayout* LayoutOf(u32 areaType)
{
    for (const CodeLayout& l : CODE_LAYOUT) {
        if (l.areaType == areaType) return &l;
    }
    return nullptr;
}

// An option counts as present when its stored size is not zero.
bool Has(const HexBuffer& image, u32 type)
{
    return image.GetOptionSize(type) != 0;
}

// The types a task may name when it handles one option. ID code and passwords are not among them,
// because they are read and written as part of PROTECTION.
bool IsSingleOptionType(u32 type)
{
    return type == OPTION_BYTES || type == EXTENDED_OPTION_BYTES || type == LOCK_BITS || type == OTP ||
           type == PROTECTION;
}

u32 Info(const FlashSession& session, u32 type)
{
    return UtilityKilnF::GetKilnFInfo(session.device->deviceCode, type);
}

}  // namespace

// ---- code and ranges ----

void Task_ReadOption_KilnF::_OtpLockBitRawDataToAddress(const MemoryInfo& memory, u32 areaType, const u8* code,
                                                        AddressRange& ranges)
{
    const CodeLayout* layout = LayoutOf(areaType);
    const AddressRange spans = memory.GetAreaAddress(areaType, MemoryInfo::Any);
    // An area without bits, or one this device lacks, adds nothing, so the caller can run through
    // the whole layout table without checking.
    if (layout == nullptr || spans.IsEmpty()) return;
    const std::vector<Address> blocks = KilnFLockBitBlocks(memory, spans.GetList().front(), layout->bitCount);
    for (u32 n = 0; n < blocks.size(); ++n) {
        const u32 bit = layout->firstBit + n;
        // Bits are counted from the lowest of each byte. Block 10 of code flash 2 is bit 520 + 10
        // = 530, which is bit 2 of byte 66; if it is 0, the block's address range is added.
        if ((code[bit / 8] >> (bit % 8) & 1) == 0) ranges.AddTail(blocks[n]);
    }
}

u32 Task_ReadOption_KilnF::_SetOtpLockBitCodeToHexBuffer(bool otp, const MemoryInfo& memory, const u8* code,
                                                         HexBuffer& image)
{
    AddressRange ranges;
    for (const CodeLayout& l : CODE_LAYOUT) _OtpLockBitRawDataToAddress(memory, l.areaType, code, ranges);
    ranges.Sort(true);
    ranges.Rebuild();
    // With no block marked the option is left unset, so it stays absent from the image instead of
    // being stored empty.
    if (ranges.IsEmpty()) return SetResult(0);
    std::vector<u32> words;
    for (const Address& a : ranges.GetList()) {
        // Two words, start and end, make 8 bytes per range; _GetOtpLockBitCodeFromHexBuffer relies
        // on this when it divides the option size by 8.
        words.push_back(a.start);
        words.push_back(a.end);
    }
    return image.SetOption(otp ? OTP : LOCK_BITS, words);
}

s32 Task_WriteOption_KilnF::_GetBlockNo(const MemoryInfo& memory, u32 areaStart, u32 areaEnd, u32 address)
{
    // The area type is not known here, so the walk is limited by the largest bit count in the
    // table. The number returned can therefore be too high for a smaller area, and the caller has
    // to check it.
    const std::vector<Address> blocks = KilnFLockBitBlocks(memory, {areaStart, areaEnd}, MostCodeBits());
    for (u32 n = 0; n < blocks.size(); ++n) {
        if (blocks[n].start <= address && address <= blocks[n].end) return static_cast<s32>(n);
    }
    // The address lies in none of the numbered blocks.
    return -1;
}

bool Task_WriteOption_KilnF::_AddrressToOtpLockBitCode(const MemoryInfo& memory, u32 start, u32 end, u8* code)
{
    const u32 type = memory.GetAreaType(start);
    const CodeLayout* layout = LayoutOf(type);
    const AddressRange spans = memory.GetAreaAddress(type, MemoryInfo::Any);
    // Both ends must resolve to the same area type, because one layout entry is used for the whole
    // range.
    if (layout == nullptr || memory.GetAreaType(end) != type || spans.IsEmpty()) return false;
    const Address& area = spans.GetList().front();
    const s32 first = _GetBlockNo(memory, area.start, area.end, start);
    const s32 last = _GetBlockNo(memory, area.start, area.end, end);
    if (first < 0 || last < 0) return false;
    // Where an area numbers its blocks from the top, the start address has the higher number, so
    // the two are put in order before the loop.
    const u32 low = static_cast<u32>(std::min(first, last));
    const u32 high = static_cast<u32>(std::max(first, last));
    // Tested before any bit changes. Block 300 in code flash 2 would otherwise become bit 820 in
    // byte 102, beyond the 98-byte code.
    if (high >= layout->bitCount) return false;
    for (u32 n = low; n <= high; ++n) {
        const u32 bit = layout->firstBit + n;
        // Bits are only ever cleared. Blocks 3 to 5 of code flash 1 clear the mask 0x38, turning a
        // first byte of 0xFF into 0xC7.
        code[bit / 8] &= static_cast<u8>(~(1u << (bit % 8)));
    }
    return true;
}

u32 Task_WriteOption_KilnF::_GetOtpLockBitCodeFromHexBuffer(const FlashSession& session, bool otp, u8* code) const
{
    const u32 type = otp ? OTP : LOCK_BITS;
    const u32 size = image_->GetOptionSize(type);
    // Callers check that the option is present first, so an empty one here is an internal error
    // and not a fault of the image.
    if (size == 0) return SetResult(qvlerr::FATAL);
    const MemoryInfo& memory = session.device->memory;
    const AddressRange ranges = image_->GetOption(type, static_cast<s32>(size / 8));
    // One bit stands for a whole erase block, so a range that covers part of a block cannot be
    // expressed and is refused.
    if (ranges.IsEmpty() || !memory.IsAlignedEraseUnitSize(ranges)) return SetResult(qvlerr::OPTION_FORMAT);

    // Blocks the device already protects stay protected.
    std::memset(code, 0xFF, BootKilnF::BIT_MAP_LENGTH);
    u32 result = otp ? BootKilnF::GetOTP(session.driver, code) : BootKilnF::GetLockBit(session.driver, code);
    if (result != 0) return result;
    // A range running from one area into the next would fail the same-area test in
    // _AddrressToOtpLockBitCode, hence the split.
    const AddressRange pieces = memory.SplitArea(ranges);
    for (const Address& r : pieces.GetList()) {
        if (!_AddrressToOtpLockBitCode(memory, r.start, r.end, code)) return SetResult(qvlerr::OPTION_FORMAT);
    }
    return SetResult(0);
}

// ---- reading ----

u32 Task_ReadOption_KilnF::_ReadOthers(const FlashSession& session)
{
    AbstractDriver* link = session.driver;
    const DeviceInfo& device = *session.device;
    const bool kpx = Info(session, UtilityKilnF::INFO_KPX) != 0;
    const bool icuS = Info(session, UtilityKilnF::INFO_ICU_S) != 0;
    u32 result = 0;
    u8 bytes[BootKilnF::OPTION_BYTE_LENGTH];

    // The length from the device table is capped at the local buffer's size, as SetOption below
    // reads that many bytes from it. A length of 0 skips the option without a notice.
    const u32 optionLength = std::min<u32>(Info(session, UtilityKilnF::INFO_OPTION_LENGTH), sizeof(bytes));
    if (Wants(OPTION_BYTES) && optionLength != 0) {
        session.events->OptionNotice(OPTION_BYTES);
        result = BootKilnF::GetOptionByte(link, bytes, kpx);
        if (result == 0) result = image_->SetOption(OPTION_BYTES, optionLength, bytes);
        if (result != 0) return result;
    }
    if (Wants(EXTENDED_OPTION_BYTES) && (kpx || icuS)) {
        session.events->OptionNotice(EXTENDED_OPTION_BYTES);
        const u32 length = std::min<u32>(Info(session, UtilityKilnF::INFO_EXTENDED_OPTION_LENGTH), sizeof(bytes));
        result = BootKilnF::GetOptionByteEx(link, bytes, kpx, icuS);
        // The device is asked even if the table gives no length, but then nothing is stored.
        if (result == 0 && length != 0) result = image_->SetOption(EXTENDED_OPTION_BYTES, length, bytes);
        if (result != 0) return result;
    }
    u8 code[BootKilnF::BIT_MAP_LENGTH];
    if (Wants(LOCK_BITS)) {
        session.events->OptionNotice(LOCK_BITS);
        result = BootKilnF::GetLockBit(link, code);
        if (result == 0) result = _SetOtpLockBitCodeToHexBuffer(false, device.memory, code, *image_);
        if (result != 0) return result;
    }
    if (Wants(OTP)) {
        session.events->OptionNotice(OTP);
        // Reading passes over OTP on a device without it; _WriteOthers refuses the same case with
        // NOT_SUPPORTED.
        if (Info(session, UtilityKilnF::INFO_OTP) != 0) {
            result = BootKilnF::GetOTP(link, code);
            if (result == 0) result = _SetOtpLockBitCodeToHexBuffer(true, device.memory, code, *image_);
            if (result != 0) return result;
        }
    }
    if (!Wants(PROTECTION)) return SetResult(0);

    session.events->OptionNotice(PROTECTION);
    // While the device requires ID authentication, its protection byte is not requested and this
    // flag stands in for the three bit flags. Otherwise each flag is set for a bit that is 0: a
    // byte of 0xDF yields FLAG_BIT5_CLEAR alone.
    u32 flags = FLAG_ID_AUTHENTICATION;
    if (!device.idAuthenticationRequired) {
        u8 protection = 0;
        result = BootKilnF::GetProtection(link, &protection);
        if (result != 0) return result;
        flags = 0;
        if ((protection & 0x20) == 0) flags |= FLAG_BIT5_CLEAR;
        if ((protection & 0x40) == 0) flags |= FLAG_BIT6_CLEAR;
        if ((protection & 0x80) == 0) flags |= FLAG_BIT7_CLEAR;
    }
    if (device.serialProgrammingDisabled) flags |= FLAG_SERIAL_DISABLED;
    if (Info(session, UtilityKilnF::INFO_ICU_MODE) != 0 && device.icuMode) flags |= FLAG_ICU_S;
    result = image_->SetOption(PROTECTION_FLAGS, flags);
    // With skipId_ the flags are still stored, but neither the ID code nor the passwords are.
    if (result != 0 || skipId_) return result;

    session.events->OptionNotice(ID_CODE);
    // An ID code already held for this device is stored without asking the device again; this path
    // stores no passwords.
    if (!device.knownIdCode.empty()) return image_->SetOption(ID_CODE, device.knownIdCode);
    if (kpx) {
        session.events->OptionNotice(FIRST_PASSWORD);
        session.events->OptionNotice(SECOND_PASSWORD);
    }
    u8 id[BootKilnF::SERIAL_ID_LONG];
    // One buffer carries three fields: the ID code from byte 0, the first password from byte 32
    // and the second from byte 64. _WriteId uses the same layout. The fill gives bytes that
    // GetIDCode does not set a defined value.
    std::memset(id, 0xFF, sizeof(id));
    result = BootKilnF::GetIDCode(link, id, kpx);
    if (result != 0) return result;
    const u32 idLength = std::min<u32>(Info(session, UtilityKilnF::INFO_ID_LENGTH), BootKilnF::PASSWORD_LENGTH);
    result = image_->SetOption(ID_CODE, idLength, id);
    if (result == 0 && kpx) result = image_->SetOption(FIRST_PASSWORD, BootKilnF::PASSWORD_LENGTH, id + 32);
    if (result == 0 && kpx) result = image_->SetOption(SECOND_PASSWORD, BootKilnF::PASSWORD_LENGTH, id + 64);
    return result;
}

u32 Task_ReadOption_KilnF::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_READ, 0, false);
    session.events->AreaNotice(AREA_SELECT_OPTIONS);
    SetResult(0);
    u32 result = 0;
    if (Info(session, UtilityKilnF::INFO_ORV) != 0) {
        if (Wants(LOCK_BITS)) {
            session.events->OptionNotice(LOCK_BITS);
            u8 code[BootKilnF::BIT_MAP_LENGTH];
            result = BootKilnF::GetLockBit(session.driver, code);
            if (result == 0) result = _SetOtpLockBitCodeToHexBuffer(false, session.device->memory, code, *image_);
        } else {
            result = SetResult(qvlerr::NOT_SUPPORTED);
        }
    } else if (!readAll_ && !IsSingleOptionType(type_)) {
        // A request for one option must name a type from the list; reading everything bypasses
        // this test.
        result = SetResult(qvlerr::NOT_SUPPORTED);
    } else {
        result = _ReadOthers(session);
    }
    session.events->End(result);
    return result;
}

// ---- writing ----

u32 Task_WriteOption_KilnF::_WriteLockBits(const FlashSession& session)
{
    session.events->OptionNotice(LOCK_BITS);
    // Spans the read of the device's current code as well as the write.
    TemporaryTimeout timeout(session.driver, LOCK_BIT_TIMEOUT_MS);
    u8 code[BootKilnF::BIT_MAP_LENGTH];
    const u32 result = _GetOtpLockBitCodeFromHexBuffer(session, false, code);
    if (result != 0) return result;
    return BootKilnF::SetLockBit(session.driver, code);
}

u32 Task_WriteOption_KilnF::_WriteByteOption(const FlashSession& session, u32 type, u32 size, bool extended)
{
    // A missing option is skipped when everything is written, but is an error when it was asked
    // for by itself. With force_ the write goes ahead even without it.
    if (!force_ && !Has(*image_, type)) return writeAll_ ? 0 : SetResult(qvlerr::OPTION_TYPE_MISSING);
    session.events->OptionNotice(type);
    u8 bytes[BootKilnF::OPTION_BYTE_LENGTH];
    // No length goes to the device call, so the bytes after `size` must have a defined value; they
    // stay 0xFF.
    std::memset(bytes, 0xFF, sizeof(bytes));
    if (size > sizeof(bytes) || image_->GetOption(type, size, bytes, force_, 0xFF) != 0) {
        return SetResult(qvlerr::OPTION_FORMAT);
    }
    const bool kpx = Info(session, UtilityKilnF::INFO_KPX) != 0;
    if (!extended) return BootKilnF::SetOptionByte(session.driver, bytes, kpx);
    return BootKilnF::SetOptionByteEx(session.driver, bytes, kpx, Info(session, UtilityKilnF::INFO_ICU_S) != 0);
}

u32 Task_WriteOption_KilnF::_WriteId(const FlashSession& session, u32 flags)
{
    const bool kpx = Info(session, UtilityKilnF::INFO_KPX) != 0;
    const bool serialId = (flags & FLAG_ID_AUTHENTICATION) != 0;
    u8 id[BootKilnF::SERIAL_ID_LONG];
    std::memset(id, 0xFF, sizeof(id));
    // Passwords count only on KPX devices; any one of the three fields is enough to go on to the
    // full write below.
    const bool any = Has(*image_, ID_CODE) || (kpx && (Has(*image_, FIRST_PASSWORD) || Has(*image_, SECOND_PASSWORD)));
    // Without ID data in the image, an unforced write does nothing unless the flags ask for ID
    // authentication; in that case the 0xFF-filled buffer is sent as the ID.
    if (!any && !force_) {
        if (!serialId) return 0;
        session.events->SecurityNotice(FLAG_ID_AUTHENTICATION);
        const u32 result = BootKilnF::SetSerialProgrammingID(session.driver, id, kpx);
        // Keeps the host's record in step with the device: a later _ReadOthers sees this and does
        // not request the protection byte.
        if (result == 0) session.device->idAuthenticationRequired = true;
        return result;
    }
    const u32 idLength = std::min<u32>(Info(session, UtilityKilnF::INFO_ID_LENGTH), BootKilnF::PASSWORD_LENGTH);
    // A failed read is only remembered here, so that the notice naming the setting goes out before
    // the error is returned.
    bool readOk = image_->GetOption(ID_CODE, idLength, id, force_, 0xFF) == 0;
    if (kpx) {
        readOk = readOk && image_->GetOption(FIRST_PASSWORD, BootKilnF::PASSWORD_LENGTH, id + 32, force_, 0xFF) == 0;
        readOk = readOk && image_->GetOption(SECOND_PASSWORD, BootKilnF::PASSWORD_LENGTH, id + 64, force_, 0xFF) == 0;
    }
    // The same buffer goes out by one of two commands: as the serial programming ID if the flags
    // ask for authentication, else as a plain ID code.
    if (serialId) {
        session.events->SecurityNotice(FLAG_ID_AUTHENTICATION);
        if (!readOk) return SetResult(qvlerr::OPTION_FORMAT);
        const u32 result = BootKilnF::SetSerialProgrammingID(session.driver, id, kpx);
        if (result == 0) session.device->idAuthenticationRequired = true;
        return result;
    }
    session.events->OptionNotice(ID_CODE);
    if (kpx) {
        session.events->OptionNotice(FIRST_PASSWORD);
        session.events->OptionNotice(SECOND_PASSWORD);
    }
    if (!readOk) return SetResult(qvlerr::OPTION_FORMAT);
    return BootKilnF::SetIDCode(session.driver, id, kpx);
}

u32 Task_WriteOption_KilnF::_WriteOthers(const FlashSession& session)
{
    AbstractDriver* link = session.driver;
    DeviceInfo& device = *session.device;
    u32 result = 0;
    u32 flags = 0;
    if (Wants(PROTECTION)) {
        // The flags are read and checked before the first write, so a malformed flags option
        // leaves the device unchanged. If the image has none, flags stays 0 and no protection
        // setting is made.
        if (Has(*image_, PROTECTION_FLAGS) && image_->GetOption(PROTECTION_FLAGS, flags) != 0) {
            return SetResult(qvlerr::OPTION_FORMAT);
        }
        if ((flags & FLAG_ICU_S) != 0) {
            session.events->SecurityNotice(FLAG_ICU_S);
            // A device already in this mode needs no second command. This step comes ahead of all
            // other writes, and its failure stops them.
            if (!device.icuMode) {
                result = BootKilnF::ValidateICU_S(link);
                if (result != 0) return result;
            }
        }
    }
    if (Wants(OPTION_BYTES)) {
        result = _WriteByteOption(session, OPTION_BYTES, Info(session, UtilityKilnF::INFO_OPTION_LENGTH), false);
        if (result != 0) return result;
    }
    if (Wants(EXTENDED_OPTION_BYTES)) {
        const u32 length = Info(session, UtilityKilnF::INFO_EXTENDED_OPTION_LENGTH);
        // Length 0 means the device has no such option: an error if it was requested alone, passed
        // over when writing everything.
        if (length == 0) {
            if (!writeAll_) return SetResult(qvlerr::NOT_SUPPORTED);
        } else {
            result = _WriteByteOption(session, EXTENDED_OPTION_BYTES, length, true);
            if (result != 0) return result;
        }
    }
    // Unlike the option bytes, lock bits or OTP that the image lacks are passed over even when
    // requested alone.
    if (Wants(LOCK_BITS) && Has(*image_, LOCK_BITS)) {
        result = _WriteLockBits(session);
        if (result != 0) return result;
    }
    if (Wants(OTP) && Has(*image_, OTP)) {
        session.events->OptionNotice(OTP);
        if (Info(session, UtilityKilnF::INFO_OTP) == 0) return SetResult(qvlerr::NOT_SUPPORTED);
        u8 code[BootKilnF::BIT_MAP_LENGTH];
        result = _GetOtpLockBitCodeFromHexBuffer(session, true, code);
        if (result == 0) result = BootKilnF::SetOTP(link, code);
        if (result != 0) return result;
    }
    if (!Wants(PROTECTION)) return SetResult(0);

    // The order from here on is ID, protection bits, then the serial programming lock, so the lock
    // is sent after every other setting has succeeded.
    result = _WriteId(session, flags);
    if (result != 0) return result;
    // The bit flags are ignored when ID authentication is asked for, matching _ReadOthers, which
    // reports no bit flags in that state.
    if ((flags & FLAG_ID_AUTHENTICATION) == 0 && (flags & (FLAG_BIT5_CLEAR | FLAG_BIT6_CLEAR | FLAG_BIT7_CLEAR)) != 0) {
        // Starts with all bits set and clears one for each flag. FLAG_BIT7_CLEAR with
        // FLAG_BIT5_CLEAR gives 0x7F, then 0x5F.
        u8 protection = 0xFF;
        if ((flags & FLAG_BIT7_CLEAR) != 0) {
            protection = 0x7F;
            session.events->SecurityNotice(FLAG_BIT7_CLEAR);
        }
        if ((flags & FLAG_BIT6_CLEAR) != 0) {
            protection &= static_cast<u8>(~0x40);
            session.events->SecurityNotice(FLAG_BIT6_CLEAR);
        }
        if ((flags & FLAG_BIT5_CLEAR) != 0) {
            protection &= static_cast<u8>(~0x20);
            session.events->SecurityNotice(FLAG_BIT5_CLEAR);
        }
        result = BootKilnF::SetProtection(link, protection);
        if (result != 0) return result;
    }
    if ((flags & FLAG_SERIAL_DISABLED) != 0) {
        session.events->SecurityNotice(FLAG_SERIAL_DISABLED);
        result = BootKilnF::DisableSerialProgramming(link);
        if (result != 0) return result;
        // Recorded only after the device accepted the command; _ReadOthers builds
        // FLAG_SERIAL_DISABLED from this field.
        device.serialProgrammingDisabled = true;
    }
    return SetResult(0);
}

u32 Task_WriteOption_KilnF::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_WRITE, 0, false);
    session.events->AreaNotice(AREA_SELECT_OPTIONS);
    SetResult(0);
    u32 result = 0;
    if (Info(session, UtilityKilnF::INFO_ORV) != 0) {
        if (Wants(LOCK_BITS)) {
            // Lock bits missing from the image leave result at 0, so the task succeeds without a
            // write.
            if (Has(*image_, LOCK_BITS)) result = _WriteLockBits(session);
        } else {
            result = SetResult(qvlerr::NOT_SUPPORTED);
        }
    } else if (!writeAll_ && !IsSingleOptionType(type_)) {
        result = SetResult(qvlerr::NOT_SUPPORTED);
    } else {
        result = _WriteOthers(session);
    }
    session.events->End(result);
    return result;
}

// ---- comparing ----

u32 Task_CompareOption_KilnF::_Compare(const FlashSession& session) const
{
    // By default only options in the expected image are compared, so extra ones read from the
    // device cause no mismatch. With force_ the missing ones are compared too.
    auto wanted = [&](u32 type) { return force_ || Has(*expected_, type); };
    auto same = [&](u32 type) -> u32 {
        session.events->OptionNotice(type);
        return expected_->CompareOption(*readBack_, type) ? SetResult(0) : SetResult(qvlerr::OPTION_MISMATCH);
    };
    // Used for options of a fixed length: the device's size, force_ and the fill value 0xFF go
    // into the comparison, while `same` compares the options as stored.
    auto checked = [&](u32 type, u32 size) -> u32 {
        session.events->OptionNotice(type);
        return expected_->CheckAndCompareOption(*readBack_, type, size, force_, 0xFF);
    };
    u32 result = 0;
    // The assignment inside the condition is intended: the comparison runs only for a wanted
    // option, and its error is kept for the return.
    if (wanted(LOCK_BITS) && (result = same(LOCK_BITS)) != 0) return result;
    if (Info(session, UtilityKilnF::INFO_ORV) != 0) return SetResult(0);

    const u32 optionLength = Info(session, UtilityKilnF::INFO_OPTION_LENGTH);
    if (optionLength != 0 && wanted(OPTION_BYTES) && (result = checked(OPTION_BYTES, optionLength)) != 0) return result;
    // Extended option bytes, ID code and passwords are compared only if the read-back holds them,
    // since reading can leave them out, for example on devices without them.
    if (Has(*readBack_, EXTENDED_OPTION_BYTES) && wanted(EXTENDED_OPTION_BYTES) &&
        (result = checked(EXTENDED_OPTION_BYTES, Info(session, UtilityKilnF::INFO_EXTENDED_OPTION_LENGTH))) != 0) {
        return result;
    }
    if (Info(session, UtilityKilnF::INFO_OTP) != 0 && wanted(OTP) && (result = same(OTP)) != 0) return result;
    if (!skipId_ && Has(*readBack_, ID_CODE) && wanted(ID_CODE) &&
        (result = checked(ID_CODE, Info(session, UtilityKilnF::INFO_ID_LENGTH))) != 0) {
        return result;
    }
    // The flags are compared even when skipId_ leaves out the ID code, as reading stores them in
    // that case too.
    if (wanted(PROTECTION_FLAGS) && (result = same(PROTECTION_FLAGS)) != 0) return result;
    const std::pair<u32, u32> passwords[] = {{FIRST_PASSWORD, UtilityKilnF::INFO_FIRST_PASSWORD_LENGTH},
                                             {SECOND_PASSWORD, UtilityKilnF::INFO_SECOND_PASSWORD_LENGTH}};
    for (const auto& [type, info] : passwords) {
        if (Has(*readBack_, type) && wanted(type) && (result = checked(type, Info(session, info))) != 0) return result;
    }
    return SetResult(0);
}

u32 Task_CompareOption_KilnF::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_VERIFY, 0, false);
    session.events->AreaNotice(AREA_SELECT_OPTIONS);
    SetResult(0);
    // Works on two images already in memory and sends nothing to the device, so readBack_ must
    // have been filled beforehand.
    const u32 result = _Compare(session);
    session.events->End(result);
    return result;
}
