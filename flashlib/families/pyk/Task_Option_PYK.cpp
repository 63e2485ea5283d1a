/*
 * Moves protection flags, flash windows and related options between an image and the device, and
 * compares two images of them. The protocol code picks the path: type C devices have a separate
 * command for most kinds, the others keep protection and window in one record that is read,
 * changed and sent back whole. The image holds ranges as addresses with an inclusive end, the
 * device holds block numbers, and helpers here convert both ways. Turning serial programming off
 * is kept out of the normal write and belongs to a task of its own, which must come after it.
 */
#include "families/pyk/Task_Option_PYK.h"

#include <vector>

#include "api/core/ApiConstants.h"
#include "families/pyk/PYKTaskSupport.h"
#include "image/HexBuffer.h"

using namespace PYKOption;

namespace {

constexpr u32 READ_WAIT = 44;
constexpr u32 WRITE_WAIT = 1;
constexpr u32 SELECT_READ_PROTECTION = 512;
constexpr u32 SELECT_EXTRA_OPTION = 528;
constexpr u32 SELECT_BTBLS = 576;
constexpr u16 NO_BLOCK = 0xFFFF;

// The erase unit that the device's block numbers count in.
u32 BlockUnit(const FlashSession& session)
{
    const MemoryInfo& memory = session.device->memory;
    // Without a code flash the unit is 0, which _AddrToBlockNo tests before it divides.
    const AddressRange code = memory.GetAreaAddress(AREA_CODE_FLASH_1, MemoryInfo::Any);
    return code.IsEmpty() ? 0 : memory.GetEraseUnit(code.GetList().front().start);
}

std::vector<u32> BlocksToRange(const FlashSession& session, u16 start, u16 end)
{
    // Block numbers count from address 0, and the end block is included whole. With a unit of
    // 2048, blocks 2 to 3 become 0x1000 to 0x1FFF: 2048 * 2, and 2048 * 4 - 1.
    const u64 unit = BlockUnit(session);
    return {static_cast<u32>(unit * start), static_cast<u32>(unit * (u64{end} + 1) - 1)};
}

u32 Begin(const FlashSession& session, u32 operation)
{
    session.events->Begin(operation, 0, false);
    session.events->AreaNotice(AREA_SELECT_OPTIONS);
    return SetResult(0);
}

u32 Finish(const FlashSession& session, u32 result)
{
    // Each return after Begin in these tasks passes through here, so that the operation's Begin
    // event gets its End on failures too.
    session.events->End(result);
    return result;
}

bool IsProtC(const FlashSession& session)
{
    return UtilityPYK::IsProtCCode(session.device->protocolCode);
}

bool IsTypeD(const FlashSession& session)
{
    return session.device->protocolCode == UtilityPYK::PROTOCOL_TYPE_D;
}

u32 Store(HexBuffer& image, u32 type, const std::vector<u32>& words)
{
    return image.SetOption(type, words);
}

// Reads a {start, end} option and converts it to code-flash block numbers.
u32 RangeToBlocks(const FlashSession& session, const HexBuffer& image, u32 type, u16* start, u16* end)
{
    u32 range[2] = {};
    // A reversed range is refused here, before it is put into an AddressRange.
    if (image.GetOption(type, sizeof range, range) != 0 || range[1] < range[0]) {
        return SetResult(qvlerr::OPTION_FORMAT);
    }
    AddressRange pair;
    pair.AddTail(range[0], range[1]);
    // Both ends must fall on erase-unit borders, because a block number cannot express part of a
    // block and the division below would silently widen the range. With a unit of 2048, 0x1000 to
    // 0x1FFF passes and becomes blocks 2 and 3.
    if (!session.device->memory.IsAlignedEraseUnitSize(pair)) return SetResult(qvlerr::OPTION_FORMAT);
    u32 result = Task_WriteOption_PYK::_AddrToBlockNo(session, range[0], start);
    if (result == 0) result = Task_WriteOption_PYK::_AddrToBlockNo(session, range[1], end);
    return result;
}

// The flag bit 0x1 of a flag option, false when the image has none.
u32 FlagOption(const HexBuffer& image, u32 type, u32 mask, bool* flag)
{
    *flag = false;
    // A missing option is no error; the flag simply stays false. An option that is present but
    // cannot be read as one word is a format error.
    if (image.GetOptionSize(type) == 0) return 0;
    u32 value = 0;
    if (image.GetOption(type, value) != 0) return SetResult(qvlerr::OPTION_FORMAT);
    *flag = (value & mask) != 0;
    return 0;
}

}  // namespace

u32 Task_ReadOption_PYK::Run(const FlashSession& session)
{
    return IsProtC(session) ? _ReadOptionProtC(session) : _ReadOptionProtA(session);
}

u32 Task_ReadOption_PYK::_ReadOptionProtA(const FlashSession& session)
{
    Begin(session, EVENT_OP_READ);
    // With all kinds wanted the selector is ignored. A single kind must be one that this record
    // carries, and any other is refused before a command is sent.
    if (!all_ && selector_ != SELECT_WINDOW && selector_ != SELECT_PROTECTION) {
        return Finish(session, SetResult(qvlerr::NOT_SUPPORTED));
    }
    PYKFrameWait(session, READ_WAIT);
    BootPYKA::SecuritySetting record;
    u32 result = BootPYKA::GetSecurity(session.driver, &record);
    if (result == 0 && Wants(SELECT_PROTECTION)) {
        // The record's field numbers do not follow the flag bits: f1 gives 0x1, f0 gives 0x2 and
        // f2 gives 0x10. With f1 and f2 set, the image receives 0x11.
        u32 flags = (record.f1 ? FLAG_E : 0) | (record.f0 ? FLAG_W : 0) | (record.f2 ? FLAG_B : 0);
        // The field f3 is reported as FLAG_T for type D alone; type C devices use their f3 for
        // FLAG_ID.
        if (record.f3 && IsTypeD(session)) flags |= FLAG_T;
        result = image_->SetOption(PROTECTION, flags);
    }
    if (result == 0 && Wants(SELECT_WINDOW)) {
        result = Store(*image_, WINDOW, BlocksToRange(session, record.windowStart, record.windowEnd));
    }
    return Finish(session, result);
}

u32 Task_ReadOption_PYK::_ReadOptionProtC(const FlashSession& session)
{
    Begin(session, EVENT_OP_READ);
    const u32 s = selector_;
    // Reading takes the selectors 513 and 529, the flag options, where writing takes 512 and 528.
    // GetSecurity_C yields just one enable bit for each of these two kinds, so their range and
    // bytes are not put into the image.
    if (!all_ && s != SELECT_WINDOW && s != SELECT_PROTECTION && s != READ_PROTECTION_FLAGS &&
        s != EXTRA_OPTION_FLAGS && s != SELECT_BTBLS) {
        return Finish(session, SetResult(qvlerr::NOT_SUPPORTED));
    }
    AbstractDriver* link = session.driver;
    PYKFrameWait(session, READ_WAIT);
    BootPYKA::SecuritySettingProtC record;
    bool readProtect = false;
    bool extraOption = false;
    u32 result = BootPYKA::GetSecurity_C(link, &record, &readProtect, &extraOption);
    // This setting is asked for with protocol code 6 alone. A type C device with code 4 skips the
    // step without an error.
    if (result == 0 && session.device->protocolCode == UtilityPYK::PROTOCOL_TYPE_C_BTBLS && Wants(SELECT_BTBLS)) {
        u8 value = 0;
        bool flag = false;
        result = BootPYKA::GetBTBLS(link, &value, &flag);
        if (result == 0) result = image_->SetOption(BTBLS, 1, &value);
        if (result == 0) result = image_->SetOption(BTBLS_FLAGS, flag ? 1u : 0u);
    }
    BootPYKA::FAWSettingProtC window;
    // The window is fetched whichever kind is wanted, so a failure here also stops the storing of
    // the kinds below. Whatever the BTBLS step has put into the image stays there.
    if (result == 0) result = BootPYKA::GetFSWSetting_C(link, &window);
    if (result == 0 && Wants(SELECT_PROTECTION)) {
        // Here f3 stands for FLAG_ID, and f4 carries the serial-programming flag, which the shared
        // record of the other protocols does not supply.
        const u32 flags = (record.f1 ? FLAG_E : 0) | (record.f0 ? FLAG_W : 0) | (record.f2 ? FLAG_B : 0) |
                          (record.f3 ? FLAG_ID : 0) | (record.f4 ? FLAG_SPD : 0);
        result = image_->SetOption(PROTECTION, flags);
    }
    if (result == 0 && Wants(SELECT_WINDOW)) {
        result = Store(*image_, WINDOW, BlocksToRange(session, window.start, window.end));
        // Bit 0x1 holds flagA and bit 0x2 holds flagB, the same masks that
        // _GetOptionFAWFromHexBuffer_C uses when writing. Both set gives 3.
        if (result == 0) result = image_->SetOption(WINDOW_FLAGS, (window.flagA ? 1u : 0u) | (window.flagB ? 2u : 0u));
    }
    if (result == 0 && Wants(READ_PROTECTION_FLAGS)) result = image_->SetOption(READ_PROTECTION_FLAGS, readProtect ? 1u : 0u);
    if (result == 0 && Wants(EXTRA_OPTION_FLAGS)) result = image_->SetOption(EXTRA_OPTION_FLAGS, extraOption ? 1u : 0u);
    return Finish(session, result);
}

u32 Task_WriteOption_PYK::_AddrToBlockNo(const FlashSession& session, u32 address, u16* block)
{
    const u32 unit = BlockUnit(session);
    // The unit is tested first because it is the divisor below. Addresses outside the main code
    // flash have no block number here and count as a format error.
    if (unit == 0 || session.device->memory.GetAreaType(address) != AREA_CODE_FLASH_1) {
        return SetResult(qvlerr::OPTION_FORMAT);
    }
    // The division rounds down, so any address inside a block gives that block. This lets the
    // inclusive end of a range be passed as it is: 0x1FFF / 2048 is 3.
    const u32 number = address / unit;
    // A number beyond the 9 bits that type C sends would reach the device as another block.
    if (IsProtC(session) && number > BootPYKA::LAST_BLOCK_C) return SetResult(qvlerr::OPTION_FORMAT);
    *block = static_cast<u16>(number);
    return 0;
}

bool Task_WriteOption_PYK::Holds(u32 type) const
{
    // A size of zero means the image lacks the option. The write paths then skip that kind
    // silently, even when it was the one selected.
    return image_->GetOptionSize(type) != 0;
}

u32 Task_WriteOption_PYK::Run(const FlashSession& session)
{
    return IsProtC(session) ? _WriteOptionProtC(session) : _WriteOptionProtA(session);
}

u32 Task_WriteOption_PYK::_WriteOptionProtA(const FlashSession& session)
{
    Begin(session, EVENT_OP_WRITE);
    if (!all_ && selector_ != SELECT_WINDOW && selector_ != SELECT_PROTECTION) {
        return Finish(session, SetResult(qvlerr::NOT_SUPPORTED));
    }
    bool protection = Wants(SELECT_PROTECTION) && Holds(PROTECTION);
    const bool window = Wants(SELECT_WINDOW) && Holds(WINDOW);
    u32 flags = 0;
    if (protection && image_->GetOption(PROTECTION, flags) != 0) {
        return Finish(session, SetResult(qvlerr::OPTION_FORMAT));
    }
    // Flags of zero count as nothing to write. If no window is left either, the task succeeds
    // without sending a command.
    protection = protection && flags != 0;
    if (!protection && !window) return Finish(session, SetResult(0));

    AbstractDriver* link = session.driver;
    PYKFrameWait(session, READ_WAIT);
    BootPYKA::SecuritySetting record;
    // SetSecurity sends protection and window together, so the current record is read first.
    // Writing a window alone thus sends the protection fields back as the device reported them,
    // and writing protection alone does the same for the window.
    u32 result = BootPYKA::GetSecurity(link, &record);
    if (result != 0) return Finish(session, result);
    EventControl& events = *session.events;
    if (protection) {
        // The image's flags replace the fields that were read and are not merged with them. Flags
        // of 0x11 set f1 and f2 and make f0 false, whatever the device reported.
        record.f1 = (flags & FLAG_E) != 0;
        record.f0 = (flags & FLAG_W) != 0;
        record.f2 = (flags & FLAG_B) != 0;
        record.f3 = IsTypeD(session) && (flags & FLAG_T) != 0;
        for (u32 flag : {FLAG_E, FLAG_W, FLAG_B, FLAG_T}) {
            // FLAG_T is announced only if it went into the record, which needs type D.
            if ((flags & flag) != 0 && (flag != FLAG_T || record.f3)) events.SecurityNotice(flag);
        }
    }
    if (window) {
        events.OptionNotice(WINDOW);
        result = RangeToBlocks(session, *image_, WINDOW, &record.windowStart, &record.windowEnd);
        // Leaving here keeps a bad window from reaching the device; the protection changes made
        // above exist only in the local record and are dropped too.
        if (result != 0) return Finish(session, result);
    }
    PYKFrameWait(session, WRITE_WAIT);
    return Finish(session, BootPYKA::SetSecurity(link, record));
}

BootPYKA::SecuritySettingProtC Task_WriteOption_PYK::_GetOptionProtectFromFlags_C(const FlashSession& session,
                                                                                  u32 flags) const
{
    // The record is built from the flags alone, without reading the device first. f4 is not
    // assigned, since the caller has already removed FLAG_SPD from the flags.
    BootPYKA::SecuritySettingProtC record;
    record.f2 = (flags & FLAG_B) != 0;
    record.f1 = (flags & FLAG_E) != 0;
    record.f0 = (flags & FLAG_W) != 0;
    record.f3 = (flags & FLAG_ID) != 0;
    for (u32 flag : {FLAG_B, FLAG_E, FLAG_W, FLAG_ID}) {
        if ((flags & flag) != 0) session.events->SecurityNotice(flag);
    }
    return record;
}

u32 Task_WriteOption_PYK::_GetOptionFAWFromHexBuffer_C(const FlashSession& session,
                                                        BootPYKA::FAWSettingProtC* record) const
{
    session.events->OptionNotice(WINDOW);
    u32 result = RangeToBlocks(session, *image_, WINDOW, &record->start, &record->end);
    // The flags option may be missing, which leaves both flags false. A value of 2 gives flagA
    // false and flagB true.
    if (result == 0) result = FlagOption(*image_, WINDOW_FLAGS, 0x1, &record->flagA);
    if (result == 0) result = FlagOption(*image_, WINDOW_FLAGS, 0x2, &record->flagB);
    return result;
}

u32 Task_WriteOption_PYK::_GetOptionReadProhibitFromHexBuffer_C(const FlashSession& session,
                                                                 BootPYKA::ReadProtectSettingProtC* record) const
{
    session.events->OptionNotice(READ_PROTECTION);
    u32 range[2] = {};
    if (image_->GetOption(READ_PROTECTION, sizeof range, range) != 0) return SetResult(qvlerr::OPTION_FORMAT);
    // Equal addresses stand for no range, and both block numbers become 0xFFFF. This must be
    // tested before RangeToBlocks, which would refuse such a pair as unaligned and 0xFFFF as
    // beyond the last type C block.
    if (range[0] == range[1]) {
        record->start = record->end = NO_BLOCK;
    } else {
        const u32 result = RangeToBlocks(session, *image_, READ_PROTECTION, &record->start, &record->end);
        if (result != 0) return result;
        // Block 0 may not be part of the range. With a unit of 2048, 0 to 0x1FFF is refused, while
        // 0x800 to 0x1FFF gives blocks 1 to 3.
        if (record->start == 0 || record->end == 0) return SetResult(qvlerr::OPTION_FORMAT);
    }
    // The enable flag is taken for an empty range as well, so both branches above lead here.
    return FlagOption(*image_, READ_PROTECTION_FLAGS, 0x1, &record->enable);
}

u32 Task_WriteOption_PYK::_GetOptionExtraOptionFromHexBuffer_C(const FlashSession& session,
                                                                BootPYKA::ExtraOptionSettingProtC* record) const
{
    session.events->OptionNotice(EXTRA_OPTION);
    if (image_->GetOption(EXTRA_OPTION, BootPYKA::EXTRA_OPTION_SIZE, record->bytes.data()) != 0) {
        return SetResult(qvlerr::OPTION_FORMAT);
    }
    return FlagOption(*image_, EXTRA_OPTION_FLAGS, 0x1, &record->enable);
}

u32 Task_WriteOption_PYK::_WriteOptionProtC(const FlashSession& session)
{
    Begin(session, EVENT_OP_WRITE);
    const u32 s = selector_;
    if (!all_ && s != SELECT_WINDOW && s != SELECT_PROTECTION && s != SELECT_READ_PROTECTION &&
        s != SELECT_EXTRA_OPTION && s != SELECT_BTBLS) {
        return Finish(session, SetResult(qvlerr::NOT_SUPPORTED));
    }
    AbstractDriver* link = session.driver;
    // A kind is written when it is wanted and the image holds its main option. The flag options
    // alone trigger nothing; they are read along with the main option.
    const bool btbls = Wants(SELECT_BTBLS) && session.device->protocolCode == UtilityPYK::PROTOCOL_TYPE_C_BTBLS &&
                       Holds(BTBLS);
    const bool protection = Wants(SELECT_PROTECTION) && Holds(PROTECTION);
    const bool window = Wants(SELECT_WINDOW) && Holds(WINDOW);
    const bool readProtection = Wants(SELECT_READ_PROTECTION) && Holds(READ_PROTECTION);
    const bool extraOption = Wants(SELECT_EXTRA_OPTION) && Holds(EXTRA_OPTION);

    u32 result = 0;
    // From here each kind goes out in its own command and the first failure ends the task. Kinds
    // sent before that point are not rolled back, so an error can leave the device with part of
    // the image's settings.
    if (btbls) {
        u8 value = 0;
        u32 flag = 0;
        if (image_->GetOption(BTBLS, 1, &value) != 0) return Finish(session, SetResult(qvlerr::OPTION_FORMAT));
        if (image_->GetOptionSize(BTBLS_FLAGS) != 0 && image_->GetOption(BTBLS_FLAGS, flag) != 0) {
            return Finish(session, SetResult(qvlerr::OPTION_FORMAT));
        }
        result = BootPYKA::SetBTBLS(link, value, flag == 1);
        if (result != 0) return Finish(session, result);
    }
    u32 flags = 0;
    if (protection && image_->GetOption(PROTECTION, flags) != 0) {
        return Finish(session, SetResult(qvlerr::OPTION_FORMAT));
    }
    // Serial programming is turned off only by its own task, last.
    flags &= ~FLAG_SPD;
    PYKFrameWait(session, WRITE_WAIT);
    // Flags that held nothing but FLAG_SPD are zero by now, so no command is sent. From
    // 0x10000001, the 0x1 remains and is written.
    if (protection && flags != 0) {
        result = BootPYKA::SetSecurity_C(link, _GetOptionProtectFromFlags_C(session, flags));
        if (result != 0) return Finish(session, result);
    }
    if (window) {
        BootPYKA::FAWSettingProtC record;
        result = _GetOptionFAWFromHexBuffer_C(session, &record);
        if (result == 0) result = BootPYKA::SetFSWSetting_C(link, record);
        if (result != 0) return Finish(session, result);
    }
    if (readProtection) {
        BootPYKA::ReadProtectSettingProtC record;
        result = _GetOptionReadProhibitFromHexBuffer_C(session, &record);
        if (result == 0) result = BootPYKA::SetReadProtect_C(link, record);
        if (result != 0) return Finish(session, result);
    }
    if (extraOption) {
        BootPYKA::ExtraOptionSettingProtC record;
        result = _GetOptionExtraOptionFromHexBuffer_C(session, &record);
        if (result == 0) result = BootPYKA::SetExtraOption_C(link, record);
    }
    return Finish(session, result);
}

u32 Task_CompareOption_PYK::Run(const FlashSession& session)
{
    Begin(session, EVENT_OP_VERIFY);
    EventControl& events = *session.events;
    const HexBuffer& e = *expected_;
    const HexBuffer& r = *read_;
    // Comparing all tests each kind below, even one the expected image lacks. Otherwise the
    // expected image decides, and extra settings in the image that was read do not matter.
    auto wanted = [&](u32 type) { return all_ || e.GetOptionSize(type) != 0; };
    auto same = [&](u32 type) { return e.CompareOption(r, type); };
    bool match = true;
    if (wanted(BTBLS)) {
        events.OptionNotice(BTBLS);
        // The flags count only if the expected image states them. After the first mismatch the
        // remaining kinds are neither announced nor compared.
        match = same(BTBLS) && (e.GetOptionSize(BTBLS_FLAGS) == 0 || same(BTBLS_FLAGS));
    }
    if (match && wanted(PROTECTION)) {
        events.OptionNotice(PROTECTION);
        match = e.CompareProtectionFlag(r, FLAG_SPD);
    }
    if (match && wanted(WINDOW)) {
        events.OptionNotice(WINDOW);
        match = same(WINDOW) && (e.GetOptionSize(WINDOW_FLAGS) == 0 || same(WINDOW_FLAGS));
    }
    // Just the enable flags are compared for this kind and the next, because the read task stores
    // no range and no option bytes for them.
    if (match && wanted(READ_PROTECTION_FLAGS)) {
        events.OptionNotice(READ_PROTECTION);
        match = same(READ_PROTECTION_FLAGS);
    }
    if (match && wanted(EXTRA_OPTION_FLAGS)) {
        events.OptionNotice(EXTRA_OPTION);
        match = same(EXTRA_OPTION_FLAGS);
    }
    return Finish(session, match ? SetResult(0) : SetResult(qvlerr::OPTION_MISMATCH));
}

u32 Task_WriteOptionIFPR_PYK::Run(const FlashSession& session)
{
    // Devices that are not type C have no such step here; the task succeeds without raising any
    // event.
    if (!IsProtC(session)) return SetResult(0);
    return _WriteIFPR(session);
}

u32 Task_WriteOptionIFPR_PYK::_WriteIFPR(const FlashSession& session)
{
    Begin(session, EVENT_OP_WRITE);
    session.events->SecurityNotice(FLAG_SPD);
    PYKFrameWait(session, WRITE_WAIT);
    BootPYKA::SecuritySettingProtC record;
    bool readProtect = false;
    bool extraOption = false;
    // SetSecurity_C takes the whole record, so the present one is read and only f4 is changed.
    // Starting from an empty record would drop the protection flags that the normal write has just
    // set. The two booleans are needed for the call and are not used afterwards.
    u32 result = BootPYKA::GetSecurity_C(session.driver, &record, &readProtect, &extraOption);
    if (result == 0) {
        record.f4 = image_->HasFlag(PROTECTION, FLAG_SPD);
        result = BootPYKA::SetSecurity_C(session.driver, record);
    }
    return Finish(session, result);
}
