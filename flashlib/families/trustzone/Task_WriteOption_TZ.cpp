/*
 * Takes option settings out of an image and writes them to a TrustZone device, with one task for
 * each of three boot protocols. Each task runs a fixed sequence that opens with the partition
 * boundary and goes on to keys, certificates and flags. A step runs when Applies accepts its
 * option type, usually together with a condition on the device's protocol code, and when the image
 * holds the option. It then announces the option through the session events, reads the data and
 * sends it through the Boot class. In the steps spelled out here, mode_ 1 still reads the data but
 * writes nothing to the device.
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

namespace {

// Shared by the two tasks that write DLM keys, with Boot supplying both the key type mapping and
// the write. An option missing from the image is skipped without a notice or an error.
template <class Boot>
void WriteDlmKey(const FlashSession& session, ResultException& r, const HexBuffer& image, u32 type, u32 mode,
                 bool dropHeader)
{
    if (!IsPresent(image, type)) return;
    session.events->OptionNotice(type);
    const std::vector<u8> key = ReadExact(r, image, type, DLM_KEY_SIZE, "Invalid DLM key size");
    // Leaves only after ReadExact, so a key of the wrong size is still noticed when nothing is to
    // be written.
    if (mode == 1) return;
    // The pointer moves forward by the same amount that the length shrinks, so the bytes sent
    // still end at the last byte of the key. Changing one without the other would read past the
    // vector or cut the key.
    const u32 skip = dropHeader ? 4 : 0;
    r.Check(Boot::Write_Key(session.driver, Boot::OptTypeToKeyType(type), key.data() + skip, DLM_KEY_SIZE - skip));
}

}  // namespace

// This variant tells several devices apart by protocol code, so most conditions below list the
// codes that have the option. An option that doesn't apply is passed over and the sequence goes
// on.
void Task_WriteOption_LYXTZ::_RunInternal(const FlashSession& session, ResultException& r)
{
    const HexBuffer& image = *image_;
    const u32 code = session.device->protocolCode;
    AbstractDriver* link = session.driver;
    if (Applies(opttype::PARTITION_SIZES, true)) WriteBoundary<BootLYXTZ, UtilityLYX>(session, r, image, mode_, false);
    for (u32 type : UtilityLYX::GetDlmOptTypeKeys(session)) {
        // The size check is the same for every code; only TZ_CODE_40 gets the key without its
        // first four bytes.
        if (Applies(type, true)) WriteDlmKey<BootLYXTZ>(session, r, image, type, mode_, code == TZ_CODE_40);
    }
    for (u32 index = 0; index < 4; ++index) {
        const u32 type = OemKeyType(index);
        // Slot 0 exists for two codes, slots 1 to 3 for one. With TZ_CODE_42 only index 0 passes,
        // while TZ_CODE_44 lets all four through.
        const bool allowed = index == 0 ? code == TZ_CODE_42 || code == TZ_CODE_44 : code == TZ_CODE_44;
        if (!Applies(type, allowed) || !IsPresent(image, type)) continue;
        session.events->OptionNotice(type);
        const std::vector<u8> key = ReadExact(r, image, type, OEM_KEY_SIZE_A, "Invalid OEM public key size");
        // Bit 0 of a single flag word serves all the slots, so the same value goes out with each
        // key written in this loop.
        const bool flag = (FlagWord(r, image, OEMROOTPUBLICKEYFLAGS) & 1) != 0;
        if (mode_ != 1) {
            r.Check(BootLYXTZ::Write_OemRootKey(link, static_cast<u8>(index), flag, key.data(), OEM_KEY_SIZE_A));
        }
    }
    if (Applies(CODECERT, code == TZ_CODE_42 || code == TZ_CODE_44 || code == TZ_CODE_ORVPZ) &&
        IsPresent(image, CODECERT)) {
        session.events->OptionNotice(CODECERT);
        const std::vector<u8> codeCert = image.GetOptionData(CODECERT);
        // The key certificate is fetched without a presence test of its own. Its size goes into
        // the size check and also selects the certificate kind sent to the device.
        const std::vector<u8> keyCert = image.GetOptionData(KEYCERT);
        // Has to come before the call below, which narrows both sizes to 16 bits and would cut
        // anything above 65535.
        CheckCertificateSizes(r, static_cast<u32>(codeCert.size()), static_cast<u32>(keyCert.size()));
        if (mode_ != 1) {
            r.Check(BootLYXTZ::UpdateCodeCertificate(link, CertificateKind(static_cast<u32>(keyCert.size())),
                                                     keyCert.data(), static_cast<u16>(keyCert.size()),
                                                     codeCert.data(), static_cast<u16>(codeCert.size())));
        }
    }
    if (Applies(ARCCONFIG, code == TZ_CODE_42 || code == TZ_CODE_44 || code == TZ_CODE_LYXTZ_B)) {
        WriteArcConfig<BootLYXTZ>(session, r, image, mode_);
    }
    if (Applies(LOCKBITOPT, code == TZ_CODE_42) && IsPresent(image, LOCKBITOPT)) {
        session.events->OptionNotice(LOCKBITOPT);
        const std::vector<u8> bits = ReadExact(r, image, LOCKBITOPT, BootLYXTZ::LOCK_BIT_SIZE, "OPTTYPE_LOCKBITOPT");
        if (mode_ != 1) r.Check(BootLYXTZ::SetLockBit(link, bits.data()));
    }
    if (Applies(SECURITY, true)) WriteSecurityFlags<BootLYXTZ>(session, r, image, mode_, TzTask::IsWideCode(code));
    if (Applies(CPUFLAGS, code == TZ_CODE_44) && IsPresent(image, CPUFLAGS)) {
        session.events->OptionNotice(CPUFLAGS);
        const u32 flags = ReadWord(r, image, CPUFLAGS);
        // Narrower than the other steps: only modes 0 and 3 send anything here, while any other
        // mode just reads the word.
        if (mode_ == 0 || mode_ == 3) {
            // The two bits are independent. A word of 3 sets parameter 5 and then 6, a word of 2
            // sets only 6, and 0 sends nothing; a clear bit doesn't reset its parameter.
            if ((flags & 1) != 0) r.Check(BootLYXTZ::SetParameter(link, 5));
            if ((flags & 2) != 0) r.Check(BootLYXTZ::SetParameter(link, 6));
        }
    }
    // These settings depend on a property of the device, not on its protocol code.
    const bool sip = session.device->trustZone.sipFlash;
    for (const auto& [type, parameter] : SIP_SETTINGS) {
        if (!Applies(type, sip) || !IsPresent(image, type)) continue;
        session.events->OptionNotice(type);
        const std::vector<u8> data = image.GetOptionData(type);
        if (mode_ != 1) {
            // No fixed length is demanded here; the option's own size is passed along with its
            // data.
            r.Check(BootLYXTZ::SetSipFlashVarious(link, parameter, static_cast<u32>(data.size()), data.data()));
        }
    }
}

// Differs from the task above mainly in the OEM keys, whose size depends on a type byte in the
// image, and in the flash protection bits. DLM keys go out whole, without a dropped header.
void Task_WriteOption_LYXTZ_B::_RunInternal(const FlashSession& session, ResultException& r)
{
    const HexBuffer& image = *image_;
    const u32 code = session.device->protocolCode;
    AbstractDriver* link = session.driver;
    if (Applies(opttype::PARTITION_SIZES, true)) {
        WriteBoundary<BootLYXTZ_B, UtilityLYX_B>(session, r, image, mode_, true);
    }
    for (u32 type : UtilityLYX_B::GetDlmOptTypeKeys(session)) {
        if (Applies(type, true)) WriteDlmKey<BootLYXTZ_B>(session, r, image, type, mode_, false);
    }
    for (u32 index = 0; index < 4; ++index) {
        const u32 type = OemKeyType(index);
        if (!Applies(type, code == TZ_CODE_LYXTZ_B) || !IsPresent(image, type)) continue;
        session.events->OptionNotice(type);
        // The type byte has to be read before the key, because it decides how long the key must
        // be. Each slot has its own type option, found by adding the index to the first one.
        const u8 rootOfTrust =
            ReadExact(r, image, OEMROOTPUBLICKEYTYPE0 + index, 1, "Invalid OEM public key type")[0];
        const u32 size = BootLYXTZ_B::GetOEMRootPublicKeyDataSize(rootOfTrust);
        // A root-of-trust type without a key size of its own is not a type.
        if (size == 0) r.Fail(qvlerr::OPTION_FORMAT, "Invalid OEM public key type");
        const std::vector<u8> key = ReadExact(r, image, type, size, "Invalid OEM public key size");
        if (mode_ != 1) {
            r.Check(BootLYXTZ_B::Write_OemRootKey(link, static_cast<u8>(index), rootOfTrust, key.data(), size));
        }
    }
    if (Applies(ARCCONFIG, code == TZ_CODE_42 || code == TZ_CODE_44 || code == TZ_CODE_LYXTZ_B)) {
        WriteArcConfig<BootLYXTZ_B>(session, r, image, mode_);
    }
    if (Applies(NVMPROTECTION, code == TZ_CODE_LYXTZ_B) && IsPresent(image, NVMPROTECTION)) {
        session.events->OptionNotice(NVMPROTECTION);
        const std::vector<u8> bits =
            ReadExact(r, image, NVMPROTECTION, BootLYXTZ_B::FLASH_PROTECTION_SIZE, "OPTTYPE_NVMPROTECTION");
        // The length isn't passed, so the exact size read above is what guarantees enough bytes
        // behind the pointer.
        if (mode_ != 1) r.Check(BootLYXTZ_B::SetFlashProtection(link, bits.data()));
    }
    if (Applies(SECURITY, true)) WriteSecurityFlags<BootLYXTZ_B>(session, r, image, mode_, TzTask::IsWideCode(code));
}

void Task_WriteOption_ORVPZ::_RunInternal(const FlashSession& session, ResultException& r)
{
    const HexBuffer& image = *image_;
    AbstractDriver* link = session.driver;
    if (Applies(opttype::PARTITION_SIZES, true)) {
        WriteBoundary<BootORVPZ, UtilityORVPZ>(session, r, image, mode_, false);
    }
    if (Applies(USERBOOTFLAGS, true) && IsPresent(image, USERBOOTFLAGS)) {
        const u32 flags = ReadWord(r, image, USERBOOTFLAGS);
        // Either of the two low bits triggers the step, but bit 0 alone gives the value. A word of
        // 1 or 3 sends true, 2 sends false, and 0 leaves the device as it is, without a notice.
        if ((flags & 3) != 0) {
            session.events->OptionNotice(USERBOOTFLAGS);
            if (mode_ != 1) r.Check(BootORVPZ::SetParameter(link, 0, (flags & 1) != 0));
        }
    }
    for (const auto& [type, parameter] : KEY_OTP_SELECTIONS) {
        // Bit 0 of the option's word requests the setting. A clear bit means the parameter is left
        // alone, not switched off.
        if (!Applies(type, true) || (FlagWord(r, image, type) & 1) == 0) continue;
        session.events->OptionNotice(type);
        // A parameter that is already set isn't written again. The query stands on the left of the
        // test, so the device is asked even in mode 1.
        if (GetParameter<BootORVPZ>(r, link, parameter) || mode_ == 1) continue;
        r.Check(BootORVPZ::SetParameter(link, parameter, true));
    }
    for (u32 type : UtilityORVPZ::GetSupportedKeyTypes()) {
        if (!Applies(type, true) || !IsPresent(image, type)) continue;
        session.events->OptionNotice(type);
        const u32 keySize = UtilityORVPZ::GetKeySize(type);
        // The option holds more than the bare key: the wrapping adds a fixed number of bytes. The
        // write call needs both numbers, the key size and the full length of the data.
        const u32 length = keySize + BootORVPZ::WRAPPED_KEY_EXTRA;
        const std::vector<u8> data = ReadExact(r, image, type, length, "Invalid key data size");
        if (mode_ != 1) {
            r.Check(BootORVPZ::Write_Key(link, UtilityORVPZ::GetBootKeyType(type),
                                         UtilityORVPZ::GetBootKeyStorageId(type), static_cast<u16>(keySize),
                                         data.data(), length));
        }
    }
    if (Applies(CODECERT, true) && IsPresent(image, CODECERT)) {
        // Worked out ahead of the certificates because this protocol's update command takes the
        // mode as an extra argument.
        const u8 arcMode = ArcMode(r, image);
        session.events->OptionNotice(CODECERT);
        const std::vector<u8> codeCert = image.GetOptionData(CODECERT);
        const std::vector<u8> keyCert = image.GetOptionData(KEYCERT);
        CheckCertificateSizes(r, static_cast<u32>(codeCert.size()), static_cast<u32>(keyCert.size()));
        if (mode_ != 1) {
            r.Check(BootORVPZ::UpdateCodeCertificate(link, CertificateKind(static_cast<u32>(keyCert.size())), arcMode,
                                                     keyCert.data(), static_cast<u16>(keyCert.size()),
                                                     codeCert.data(), static_cast<u16>(codeCert.size())));
        }
    }
    if (Applies(SECURITY, true)) WriteSecurityFlags<BootORVPZ>(session, r, image, mode_, true);
}
