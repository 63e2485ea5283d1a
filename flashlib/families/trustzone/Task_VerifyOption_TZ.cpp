/*
 * Checks the device's option settings against the image for three device families. Readable
 * settings are fetched, brought into the image's option form and compared; for keys and
 * certificates the device runs the check itself and returns a result. Most sections are skipped
 * when the image lacks the setting, yet they still count as handled once selected and allowed,
 * which keeps the base class from reporting the task as unsupported. Results pass through the
 * ResultException, so the first mismatch or failed command ends the run.
 */
#include <cstdio>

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

// Keys and certificates cannot be read back: the device checks a key it is
// named by type or index, and a certificate by its stored sizes, answering
// with a version or counter value that goes to the caller as a message.

namespace {

constexpr u32 MESSAGE_INFORMATION = 5;
// A certificate check that yields this value produces no message.
constexpr u32 NO_VALUE = 0xFFFFFFFF;

// The keys of a verify: the device's lifecycle key types for all options,
// else the types asked for, in their order.
// Returns whether any listed type is a key section.
template <class Boot, class Utility>
bool VerifyDlmKeys(const FlashSession& session, ResultException& r, const HexBuffer& image,
                   const std::vector<u32>& listed, bool all, u32 mode)
{
    bool handled = false;
    for (u32 type : all ? Utility::GetDlmOptTypeKeys(session) : listed) {
        const u8 keyType = Boot::OptTypeToKeyType(type);
        // The caller's list may mix keys with other settings; those others are left to the
        // sections that follow and do not count as handled here.
        if (keyType == Boot::NOT_A_KEY) continue;
        // Set before the presence test, so a key type that the image lacks still counts as
        // supported.
        handled = true;
        // A key absent from the image is normally passed over. Mode 1, the explicit request, has
        // the device check it anyway, which works because the command needs the key type and no
        // key data.
        if (!IsPresent(image, type) && mode != 1) continue;
        session.events->OptionNotice(type);
        r.Check(Boot::Verify_Key(session.driver, keyType));
    }
    return handled;
}

// The device's boundaries, when the image holds the partition sizes to
// compare them with.
template <class Boot>
bool ReadDeviceBoundary(const FlashSession& session, ResultException& r, const HexBuffer& image, u16 (&b)[5])
{
    // The false return tells the caller to skip its comparison, and no command has been sent by
    // then.
    if (!IsPresent(image, opttype::PARTITION_SIZES)) return false;
    session.events->OptionNotice(opttype::PARTITION_SIZES);
    r.Check(Boot::GetBoundary(session.driver, &b[0], &b[1], &b[2], &b[3], &b[4]));
    return true;
}

// The format must hold exactly one conversion for an unsigned 32-bit value. The longer of the two
// texts in use has 29 characters before its 8 hex digits, 38 bytes with the terminator, so it fits
// the buffer.
void ReportCertificateValue(const FlashSession& session, const char* format, u32 value)
{
    if (value == NO_VALUE) return;
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    session.events->Message(MESSAGE_INFORMATION, text);
}

template <class Boot>
void VerifyArcConfig(const FlashSession& session, ResultException& r, const HexBuffer& image)
{
    // Tested before the query, so an image without the setting costs no exchange with the device.
    if (!IsPresent(image, ARCCONFIG)) return;
    session.events->OptionNotice(ARCCONFIG);
    u32 value = 0;
    r.Check(Boot::GetArcConfig(session.driver, &value));
    CompareWord(r, image, ARCCONFIG, value);
}

template <class Boot>
void VerifySecurityFlags(const FlashSession& session, ResultException& r, const HexBuffer& image, bool wide)
{
    if (!IsPresent(image, opttype::PROTECTION)) return;
    session.events->OptionNotice(opttype::PROTECTION);
    // The device's flags are composed into one word in the same way as the read task stores them,
    // so an image filled by that task compares like with like.
    CompareWord(r, image, opttype::PROTECTION, ComposeSecurityFlags<Boot>(r, session.driver, wide));
}

// Certificate sizes of options 800 and 784, checked against the limit.
std::pair<u16, u16> CertificateSizes(ResultException& r, const HexBuffer& image)
{
    const u32 codeSize = image.GetOptionSize(CODECERT);
    const u32 keySize = image.GetOptionSize(KEYCERT);
    // The sizes are checked at full width before the casts, since 0x10100 would otherwise shrink
    // to 0x0100. The pair holds the key size first and the code size second, the reverse of the
    // reading order above, and callers unpack it by position.
    CheckCertificateSizes(r, codeSize, keySize);
    return {static_cast<u16>(keySize), static_cast<u16>(codeSize)};
}

}  // namespace

void Task_VerifyOption_LYXTZ::_RunInternal(const FlashSession& session, ResultException& r)
{
    const HexBuffer& image = *image_;
    const u32 code = session.device->protocolCode;
    AbstractDriver* link = session.driver;
    u16 b[5] = {};
    if (Applies(opttype::PARTITION_SIZES, true) && ReadDeviceBoundary<BootLYXTZ>(session, r, image, b)) {
        u32 words[5] = {};
        // The words start as the image's own values and the device's boundaries are then laid over
        // them, so a part the overlay leaves alone compares equal. The copy must therefore come
        // before the overlay. The length is capped by the option's size, and words beyond a
        // shorter option stay zero.
        image.GetOptionPartial(opttype::PARTITION_SIZES, std::min<u32>(BOUNDARY_SIZE, image.GetOptionSize(opttype::PARTITION_SIZES)), words);
        UtilityLYX::OverwriteBootBoundaryToOption(session, b, words);
        CompareBytes(r, image, opttype::PARTITION_SIZES, reinterpret_cast<const u8*>(words), BOUNDARY_SIZE);
    }
    // VerifyDlmKeys makes its own selection instead of calling Applies, so its outcome has to be
    // passed on to the base class here.
    if (VerifyDlmKeys<BootLYXTZ, UtilityLYX>(session, r, image, optionTypes_, allOptions_, mode_)) MarkHandled();
    for (u32 index = 0; index < 4; ++index) {
        const u32 type = OemKeyType(index);
        // Applies stands first so that a selected key counts as handled even if it is then
        // skipped. As with the lifecycle keys, mode 1 checks keys the image does not hold.
        if (!Applies(type, code == TZ_CODE_44) || !(IsPresent(image, type) || mode_ == 1)) continue;
        session.events->OptionNotice(type);
        r.Check(BootLYXTZ::Verify_OemRootKey(link, static_cast<u8>(index)));
    }
    if (Applies(CODECERT, code == TZ_CODE_42 || code == TZ_CODE_44 || code == TZ_CODE_ORVPZ) &&
        IsPresent(image, CODECERT)) {
        session.events->OptionNotice(CODECERT);
        const auto [keySize, codeSize] = CertificateSizes(r, image);
        u32 value = 0;
        // The device gets the two certificate sizes from the image, not the certificates
        // themselves; the value it returns is for the caller's information and is compared with
        // nothing.
        r.Check(BootLYXTZ::CheckCodeCertificate(link, keySize, codeSize, &value));
        ReportCertificateValue(session, "OEM Bootloader Version: %08X", value);
    }
    if (Applies(ARCCONFIG, code == TZ_CODE_42 || code == TZ_CODE_44 || code == TZ_CODE_LYXTZ_B)) {
        VerifyArcConfig<BootLYXTZ>(session, r, image);
    }
    if (Applies(LOCKBITOPT, code == TZ_CODE_42) && IsPresent(image, LOCKBITOPT)) {
        session.events->OptionNotice(LOCKBITOPT);
        u8 bits[BootLYXTZ::LOCK_BIT_SIZE] = {};
        r.Check(BootLYXTZ::GetLockBit(link, bits));
        CompareBytes(r, image, LOCKBITOPT, bits, sizeof bits);
    }
    if (Applies(SECURITY, true)) VerifySecurityFlags<BootLYXTZ>(session, r, image, TzTask::IsWideCode(code));
    if (Applies(CPUFLAGS, code == TZ_CODE_44) && IsPresent(image, CPUFLAGS)) {
        session.events->OptionNotice(CPUFLAGS);
        CompareWord(r, image, CPUFLAGS, ComposeCpuFlags<BootLYXTZ>(r, link));
    }
    const bool sip = session.device->trustZone.sipFlash;
    for (const auto& [type, parameter] : SIP_SETTINGS) {
        // The SIP flag of the device gates the whole table, while selection and presence are
        // decided setting by setting.
        if (!Applies(type, sip) || !IsPresent(image, type)) continue;
        session.events->OptionNotice(type);
        u8 buffer[SIP_BUFFER] = {};
        u32 count = 0;
        r.Check(BootLYXTZ::GetSipFlashVarious(link, parameter, sizeof buffer, buffer, &count));
        // The number of bytes the device returned sets the length of the comparison.
        CompareBytes(r, image, type, buffer, count);
    }
}

void Task_VerifyOption_LYXTZ_B::_RunInternal(const FlashSession& session, ResultException& r)
{
    const HexBuffer& image = *image_;
    const u32 code = session.device->protocolCode;
    AbstractDriver* link = session.driver;
    u16 b[5] = {};
    if (Applies(opttype::PARTITION_SIZES, true) && ReadDeviceBoundary<BootLYXTZ_B>(session, r, image, b)) {
        u32 words[5] = {};
        // Here the words come from the device's boundaries alone, with no image values laid
        // beneath them as in the LYXTZ task.
        UtilityLYX_B::ConvertBootBoundaryToOption(session, b, words);
        r.Check(image.CompareOptionPartial(opttype::PARTITION_SIZES, BOUNDARY_SIZE, words));
    }
    if (VerifyDlmKeys<BootLYXTZ_B, UtilityLYX_B>(session, r, image, optionTypes_, allOptions_, mode_)) MarkHandled();
    for (u32 index = 0; index < 4; ++index) {
        const u32 type = OemKeyType(index);
        if (!Applies(type, code == TZ_CODE_LYXTZ_B) || !(IsPresent(image, type) || mode_ == 1)) continue;
        session.events->OptionNotice(type);
        u8 rootOfTrust = 0;
        // The type is used only if it is stored as exactly one byte and can be read. The device is
        // then asked once, and that answer is final.
        if (image.GetOptionSize(OEMROOTPUBLICKEYTYPE0 + index) == 1 &&
            image.GetOption(OEMROOTPUBLICKEYTYPE0 + index, 1, &rootOfTrust) == 0) {
            r.Check(BootLYXTZ_B::Verify_OemRootKey(link, static_cast<u8>(index), rootOfTrust));
            continue;
        }
        // Without the type in the image, either key size may be on the device.
        u32 result = 0;
        {
            // The first size is just a trial, so its failure must not be recorded as the task's
            // result. The inner block ends the suppression before the second size is tried, whose
            // failure does count.
            ResultRecordingOff quiet;
            result = BootLYXTZ_B::Verify_OemRootKey(link, static_cast<u8>(index), BootLYXTZ_B::ROOT_OF_TRUST_132);
        }
        if (result != 0) {
            r.Check(BootLYXTZ_B::Verify_OemRootKey(link, static_cast<u8>(index), BootLYXTZ_B::ROOT_OF_TRUST_164));
        }
        // Reached when one of the two sizes matched; it sets the result to success whatever the
        // trial returned.
        r.Check(SetResult(0));
    }
    if (Applies(ARCCONFIG, code == TZ_CODE_42 || code == TZ_CODE_44 || code == TZ_CODE_LYXTZ_B)) {
        VerifyArcConfig<BootLYXTZ_B>(session, r, image);
    }
    if (Applies(NVMPROTECTION, code == TZ_CODE_LYXTZ_B) && IsPresent(image, NVMPROTECTION)) {
        session.events->OptionNotice(NVMPROTECTION);
        u8 bits[BootLYXTZ_B::FLASH_PROTECTION_SIZE] = {};
        r.Check(BootLYXTZ_B::GetFlashProtection(link, bits));
        CompareBytes(r, image, NVMPROTECTION, bits, sizeof bits);
    }
    if (Applies(SECURITY, true)) VerifySecurityFlags<BootLYXTZ_B>(session, r, image, TzTask::IsWideCode(code));
}

void Task_VerifyOption_ORVPZ::_RunInternal(const FlashSession& session, ResultException& r)
{
    const HexBuffer& image = *image_;
    AbstractDriver* link = session.driver;
    u16 b[5] = {};
    if (Applies(opttype::PARTITION_SIZES, true) && ReadDeviceBoundary<BootORVPZ>(session, r, image, b)) {
        u32 words[5] = {};
        UtilityORVPZ::ConvertBootBoundaryToOption(session, b, words);
        CompareBytes(r, image, opttype::PARTITION_SIZES, reinterpret_cast<const u8*>(words), BOUNDARY_SIZE);
    }
    if (Applies(USERBOOTFLAGS, true) && IsPresent(image, USERBOOTFLAGS)) {
        session.events->OptionNotice(USERBOOTFLAGS);
        // Same encoding as in the read task: a nonzero parameter stands as 1 in the image, zero as
        // 2. An image holding 2 therefore matches a device whose parameter is 0.
        CompareWord(r, image, USERBOOTFLAGS, GetParameter<BootORVPZ>(r, link, 0) ? 1 : 2);
    }
    // These keys go through Applies one by one, so no separate MarkHandled is needed. The device
    // identifies such a key by a key type and a storage id, both looked up from the option type.
    for (u32 type : UtilityORVPZ::GetSupportedKeyTypes()) {
        if (!Applies(type, true) || !(IsPresent(image, type) || mode_ == 1)) continue;
        session.events->OptionNotice(type);
        r.Check(BootORVPZ::Verify_Key(link, UtilityORVPZ::GetBootKeyType(type), UtilityORVPZ::GetBootKeyStorageId(type)));
    }
    if (Applies(CODECERT, true) && IsPresent(image, CODECERT)) {
        session.events->OptionNotice(CODECERT);
        // This family's certificate command also takes a mode, which is worked out from the image
        // before anything is sent.
        const u8 arcMode = ArcMode(r, image);
        const auto [keySize, codeSize] = CertificateSizes(r, image);
        u32 value = 0;
        r.Check(BootORVPZ::CheckCodeCertificate(link, arcMode, keySize, codeSize, &value));
        ReportCertificateValue(session, "Anti-rollback counter value: %08X", value);
    }
    if (Applies(SECURITY, true)) VerifySecurityFlags<BootORVPZ>(session, r, image, true);
    for (const auto& [type, parameter] : KEY_OTP_SELECTIONS) {
        if (!Applies(type, true) || !IsPresent(image, type)) continue;
        session.events->OptionNotice(type);
        // A nonzero parameter counts as 1, so the comparison is with the selection and not with
        // the raw device value.
        CompareWord(r, image, type, GetParameter<BootORVPZ>(r, link, parameter) ? 1 : 0);
    }
}
