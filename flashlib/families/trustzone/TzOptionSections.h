#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/Result.h"
#include "families/trustzone/BootLYXTZ.h"
#include "families/trustzone/BootORVPZ.h"
#include "families/trustzone/TzTaskSupport.h"
#include "image/HexBuffer.h"
#include "image/OptBuffer.h"

// Option types and section rules the option tasks of the three families share.
namespace TzOption {

constexpr u32 SECURITY = 256;  // selector of the security flags, whose data is option 32
constexpr u32 LOCKBITOPT = 544;
constexpr u32 NVMPROTECTION = 545;
constexpr u32 ARCCONFIG = 560;
constexpr u32 USERBOOTFLAGS = 593;
constexpr u32 OEMROOTPUBLICKEYFLAGS = 769;
constexpr u32 KEYCERT = 784;
constexpr u32 CODECERT = 800;
constexpr u32 CERTFLAGS = 816;
constexpr u32 OEMROOTPUBLICKEYTYPE0 = 848;
constexpr u32 RMAKEYFLAGS = 1040;
constexpr u32 AL2KEYFLAGS = 1072;
constexpr u32 AL1KEYFLAGS = 1104;
constexpr u32 CPUFLAGS = 1280;

constexpr u32 BOUNDARY_SIZE = 20;
constexpr u32 DLM_KEY_SIZE = 84;
constexpr u32 OEM_KEY_SIZE_A = 132;
constexpr u32 CERTIFICATE_LIMIT = 512;
constexpr u32 SIP_BUFFER = 1024;
// Variant A's SiP flash settings: the option type and the boot command's parameter.
constexpr std::pair<u32, u8> SIP_SETTINGS[] = {{opttype::SIPSTATUSREG, BootLYXTZ::SIP_STATUS_REGISTER},
                                               {opttype::SIPPMR, BootLYXTZ::SIP_PMR}};
// The protect zone's key OTP selections: the flag option and the device parameter.
constexpr std::pair<u32, u8> KEY_OTP_SELECTIONS[] = {{AL2KEYFLAGS, 17}, {AL1KEYFLAGS, 18}, {RMAKEYFLAGS, 16}};
constexpr u8 CERTIFICATE_PAIR = 2;
constexpr u8 CERTIFICATE_CODE_ONLY = 0xFF;

// The OEM root public key option of key index 0 to 3.
inline u32 OemKeyType(u32 index) { return index == 0 ? opttype::OEMROOTPUBLICKEY : opttype::OEMROOTPUBLICKEY1 + index - 1; }

// The security flag bits, their device parameters and where they apply.
struct SecurityBit {
    u32 bit;
    u8 parameter;
    bool wideOnly;
    bool writtenBeforeSecureFactory;  // mode 3 writes only these; modes 2 only the others
};
constexpr SecurityBit SECURITY_BITS[] = {
    {0x20, 1, false, false}, {0x100000, 2, true, false}, {0x200000, 3, true, false}, {0x400000, 4, true, true}};

inline bool IsPresent(const HexBuffer& image, u32 type) { return image.GetOptionSize(type) != 0; }

// The option as exactly `size` bytes, else 0xE3000103 with `detail`.
inline std::vector<u8> ReadExact(ResultException& r, const HexBuffer& image, u32 type, u32 size,
                                 const std::string& detail)
{
    std::vector<u8> bytes(size);
    if (image.GetOptionSize(type) != size || image.GetOption(type, size, bytes.data()) != 0) {
        r.Fail(qvlerr::OPTION_FORMAT, detail);
    }
    return bytes;
}

inline u32 ReadWord(ResultException& r, const HexBuffer& image, u32 type)
{
    u32 value = 0;
    r.Check(image.GetOption(type, value));
    return value;
}

// The flag word of an option, 0 when the option is absent.
inline u32 FlagWord(ResultException& r, const HexBuffer& image, u32 type)
{
    return IsPresent(image, type) ? ReadWord(r, image, type) : 0;
}

// The five boundary words of option 113: exactly 20 bytes, or with `partial`
// the first 20 of a longer option.
inline void ReadBoundary(ResultException& r, const HexBuffer& image, bool partial, u32* words)
{
    const u32 size = image.GetOptionSize(opttype::PARTITION_SIZES);
    const bool fits = partial ? size >= BOUNDARY_SIZE : size == BOUNDARY_SIZE;
    const u32 read = fits ? (partial ? image.GetOptionPartial(opttype::PARTITION_SIZES, BOUNDARY_SIZE, words)
                                     : image.GetOption(opttype::PARTITION_SIZES, BOUNDARY_SIZE, words))
                          : qvlerr::OPTION_FORMAT;
    if (read != 0) r.Fail(qvlerr::OPTION_FORMAT);
}

// Parameter commands of the three layers; the protect zone's also says set
// or clear.
template <class Boot>
u32 SetParameter(AbstractDriver* link, u8 id, bool set = true)
{
    if constexpr (std::is_same_v<Boot, BootORVPZ>) {
        return Boot::SetParameter(link, id, set);
    } else {
        return Boot::SetParameter(link, id);
    }
}

template <class Boot>
bool GetParameter(ResultException& r, AbstractDriver* link, u8 id)
{
    bool set = false;
    r.Check(Boot::GetParameter(link, id, &set));
    return set;
}

// The security flag word as the device reports it; parameters 2 to 4 only
// where `wide`.
template <class Boot>
u32 ComposeSecurityFlags(ResultException& r, AbstractDriver* link, bool wide)
{
    u32 value = 0;
    for (const SecurityBit& b : SECURITY_BITS) {
        if (b.wideOnly && !wide) continue;
        if (GetParameter<Boot>(r, link, b.parameter)) value |= b.bit;
    }
    return value;
}

template <class Boot>
u32 ComposeCpuFlags(ResultException& r, AbstractDriver* link)
{
    return (GetParameter<Boot>(r, link, 5) ? 1u : 0u) | (GetParameter<Boot>(r, link, 6) ? 2u : 0u);
}

// Writes the security flags of option 32.
template <class Boot>
void WriteSecurityFlags(const FlashSession& session, ResultException& r, const HexBuffer& image, u32 mode, bool wide)
{
    if (!IsPresent(image, opttype::PROTECTION)) return;
    session.events->OptionNotice(opttype::PROTECTION);
    const u32 flags = ReadWord(r, image, opttype::PROTECTION);
    if (mode == 1) return;
    for (const SecurityBit& b : SECURITY_BITS) {
        if ((flags & b.bit) == 0 || (b.wideOnly && !wide)) continue;
        if (mode == 2 && b.writtenBeforeSecureFactory) continue;
        if (mode == 3 && !b.writtenBeforeSecureFactory) continue;
        session.events->SecurityNotice(b.bit);
        r.Check(SetParameter<Boot>(session.driver, b.parameter));
    }
}

template <class Boot>
void WriteArcConfig(const FlashSession& session, ResultException& r, const HexBuffer& image, u32 mode)
{
    if (!IsPresent(image, ARCCONFIG)) return;
    session.events->OptionNotice(ARCCONFIG);
    const u32 value = ReadWord(r, image, ARCCONFIG);
    if (mode != 1) r.Check(Boot::SetArcConfig(session.driver, value));
}

// Writes the boundary of option 113 and refreshes the description's copy.
template <class Boot, class Utility>
void WriteBoundary(const FlashSession& session, ResultException& r, const HexBuffer& image, u32 mode, bool partial)
{
    if (!IsPresent(image, opttype::PARTITION_SIZES)) return;
    session.events->OptionNotice(opttype::PARTITION_SIZES);
    u32 words[5] = {};
    ReadBoundary(r, image, partial, words);
    if (mode == 1) return;
    u16 b[5] = {};
    r.Check(Utility::ConvertOptionToBootBoundary(session, words, b));
    r.Check(Boot::SetBoundary(session.driver, b[0], b[1], b[2], b[3], b[4]));
    r.Check(Utility::UpdateBoundaryInfo(session));
}

// The certificate sizes, checked before anything is sent.
inline void CheckCertificateSizes(ResultException& r, u32 codeSize, u32 keySize)
{
    if (codeSize > CERTIFICATE_LIMIT) r.Fail(qvlerr::OPTION_FORMAT, "Invalid code certificate size");
    if (keySize > CERTIFICATE_LIMIT) r.Fail(qvlerr::OPTION_FORMAT, "Invalid key certificate size");
}

inline u8 CertificateKind(u32 keySize) { return keySize == 0 ? CERTIFICATE_CODE_ONLY : CERTIFICATE_PAIR; }

// The protect zone's anti-rollback mode from bit 2 of option 816.
inline u8 ArcMode(ResultException& r, const HexBuffer& image)
{
    return (FlagWord(r, image, CERTFLAGS) & 0x4) == 0 ? 1 : 0;
}

// The verify of a value the device reports against the image's option.
inline void CompareWord(ResultException& r, const HexBuffer& image, u32 type, u32 value)
{
    r.Check(image.CompareOption(type, value));
}

inline void CompareBytes(ResultException& r, const HexBuffer& image, u32 type, const u8* bytes, u32 size)
{
    r.Check(image.CompareOption(type, size, bytes));
}

}  // namespace TzOption
