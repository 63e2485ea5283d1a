/*
 * Reads option settings out of the connected device and stores them in the image, section by
 * section, for three device families. The class entry points choose the sections by the caller's
 * selection and the protocol code, while the shared templates do the reading through the family's
 * boot-command class given as a template argument. A section announces itself to the event sink,
 * queries the device and hands the answer to SetOption, with the results passing through the
 * ResultException. A failure ends the run there, and what earlier sections stored stays in the
 * image.
 */
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "families/trustzone/BootLYXTZ.h"
#include "families/trustzone/BootLYXTZ_B.h"
#include "families/trustzone/BootORVPZ.h"
#include "families/trustzone/Task_Option_TZ.h"
#include "families/trustzone/TzDevice.h"
#include "families/trustzone/TzOptionSections.h"
#include "families/trustzone/UtilityLYX.h"
#include "families/trustzone/UtilityLYX_B.h"
#include "families/trustzone/UtilityORVPZ.h"

using namespace TzOption;

// Keys and certificates cannot be read from the device and are left out.

namespace {

// For settings held as one word; byte blocks and the boundary table call SetOption with a length
// instead.
void Store(ResultException& r, HexBuffer& image, u32 type, u32 value) { r.Check(image.SetOption(type, value)); }

// The device answers with five 16-bit boundaries, which the family's Utility turns into option
// words before they reach the image. The read is checked before the conversion, as a failed one
// would otherwise store sizes made from the zeroed array.
template <class Boot, class Utility>
void ReadBoundary(const FlashSession& session, ResultException& r, HexBuffer& image)
{
    session.events->OptionNotice(opttype::PARTITION_SIZES);
    u16 b[5] = {};
    r.Check(Boot::GetBoundary(session.driver, &b[0], &b[1], &b[2], &b[3], &b[4]));
    u32 words[5] = {};
    Utility::ConvertBootBoundaryToOption(session, b, words);
    r.Check(image.SetOption(opttype::PARTITION_SIZES, BOUNDARY_SIZE, words));
}

template <class Boot>
void ReadState(const FlashSession& session, ResultException& r, HexBuffer& image)
{
    session.events->OptionNotice(opttype::DLM_STATE);
    u8 state = 0;
    // The protocol code decides the wide flag of the query. The state comes back as one byte and
    // is widened to a word when stored.
    r.Check(Boot::GetDLMState(session.driver, &state, TzTask::IsWideCode(session.device->protocolCode)));
    Store(r, image, opttype::DLM_STATE, state);
}

template <class Boot>
void ReadArcConfig(const FlashSession& session, ResultException& r, HexBuffer& image)
{
    session.events->OptionNotice(ARCCONFIG);
    u32 value = 0;
    r.Check(Boot::GetArcConfig(session.driver, &value));
    Store(r, image, ARCCONFIG, value);
}

// The caller supplies the wide flag because the families differ: the ORVPZ task passes true, the
// other two derive it from the protocol code.
template <class Boot>
void ReadSecurityFlags(const FlashSession& session, ResultException& r, HexBuffer& image, bool wide)
{
    session.events->OptionNotice(opttype::PROTECTION);
    Store(r, image, opttype::PROTECTION, ComposeSecurityFlags<Boot>(r, session.driver, wide));
}

// An unlisted code yields false, so the section is skipped and does not count as handled.
bool Allows(u32 code, std::initializer_list<u32> codes)
{
    for (u32 c : codes)
        if (c == code) return true;
    return false;
}

}  // namespace

void Task_ReadOption_LYXTZ::_RunInternal(const FlashSession& session, ResultException& r)
{
    HexBuffer& image = *image_;
    const u32 code = session.device->protocolCode;
    AbstractDriver* link = session.driver;
    if (Applies(opttype::PARTITION_SIZES, true)) ReadBoundary<BootLYXTZ, UtilityLYX>(session, r, image);
    if (Applies(opttype::DLM_STATE, true)) ReadState<BootLYXTZ>(session, r, image);
    // Example of the gating by code: with everything selected, 42 gets ARCCONFIG and LOCKBITOPT,
    // while 44 gets ARCCONFIG and CPUFLAGS.
    if (Applies(ARCCONFIG, Allows(code, {TZ_CODE_42, TZ_CODE_44, TZ_CODE_LYXTZ_B}))) {
        ReadArcConfig<BootLYXTZ>(session, r, image);
    }
    if (Applies(LOCKBITOPT, code == TZ_CODE_42)) {
        session.events->OptionNotice(LOCKBITOPT);
        u8 bits[BootLYXTZ::LOCK_BIT_SIZE] = {};
        r.Check(BootLYXTZ::GetLockBit(link, bits));
        r.Check(image.SetOption(LOCKBITOPT, sizeof bits, bits));
    }
    if (Applies(SECURITY, true)) ReadSecurityFlags<BootLYXTZ>(session, r, image, TzTask::IsWideCode(code));
    if (Applies(CPUFLAGS, code == TZ_CODE_44)) {
        session.events->OptionNotice(CPUFLAGS);
        Store(r, image, CPUFLAGS, ComposeCpuFlags<BootLYXTZ>(r, link));
    }
    const bool sip = session.device->trustZone.sipFlash;
    for (const auto& [type, parameter] : SIP_SETTINGS) {
        // Applies runs per setting, so a caller can pick single ones; without SIP flash none of
        // them counts as handled.
        if (!Applies(type, sip)) continue;
        session.events->OptionNotice(type);
        u8 buffer[SIP_BUFFER] = {};
        u32 count = 0;
        r.Check(BootLYXTZ::GetSipFlashVarious(link, parameter, sizeof buffer, buffer, &count));
        // Stores the length the device reported, not the buffer's capacity, so no zero padding
        // enters the image.
        r.Check(image.SetOption(type, count, buffer));
    }
}

void Task_ReadOption_LYXTZ_B::_RunInternal(const FlashSession& session, ResultException& r)
{
    HexBuffer& image = *image_;
    const u32 code = session.device->protocolCode;
    if (Applies(opttype::PARTITION_SIZES, true)) ReadBoundary<BootLYXTZ_B, UtilityLYX_B>(session, r, image);
    if (Applies(opttype::DLM_STATE, true)) ReadState<BootLYXTZ_B>(session, r, image);
    if (Applies(ARCCONFIG, Allows(code, {TZ_CODE_42, TZ_CODE_44, TZ_CODE_LYXTZ_B}))) {
        ReadArcConfig<BootLYXTZ_B>(session, r, image);
    }
    // The buffer has the fixed size the boot command fills, and exactly that many bytes become the
    // option.
    if (Applies(NVMPROTECTION, code == TZ_CODE_LYXTZ_B)) {
        session.events->OptionNotice(NVMPROTECTION);
        u8 bits[BootLYXTZ_B::FLASH_PROTECTION_SIZE] = {};
        r.Check(BootLYXTZ_B::GetFlashProtection(session.driver, bits));
        r.Check(image.SetOption(NVMPROTECTION, sizeof bits, bits));
    }
    if (Applies(SECURITY, true)) ReadSecurityFlags<BootLYXTZ_B>(session, r, image, TzTask::IsWideCode(code));
}

void Task_ReadOption_ORVPZ::_RunInternal(const FlashSession& session, ResultException& r)
{
    HexBuffer& image = *image_;
    AbstractDriver* link = session.driver;
    if (Applies(opttype::PARTITION_SIZES, true)) ReadBoundary<BootORVPZ, UtilityORVPZ>(session, r, image);
    if (Applies(USERBOOTFLAGS, true)) {
        session.events->OptionNotice(USERBOOTFLAGS);
        // The option encodes the flag as 1 for a nonzero parameter and 2 for zero. The verify task
        // uses the same mapping, so both must change together.
        Store(r, image, USERBOOTFLAGS, GetParameter<BootORVPZ>(r, link, 0) ? 1 : 2);
    }
    if (Applies(opttype::DLM_STATE, true)) ReadState<BootORVPZ>(session, r, image);
    if (Applies(SECURITY, true)) ReadSecurityFlags<BootORVPZ>(session, r, image, true);
    for (const auto& [type, parameter] : KEY_OTP_SELECTIONS) {
        if (!Applies(type, true)) continue;
        session.events->OptionNotice(type);
        // Unlike the user boot flags, these selections store 1 or 0.
        Store(r, image, type, GetParameter<BootORVPZ>(r, link, parameter) ? 1 : 0);
    }
}
