#include "families/kilnf/UtilityKilnF.h"

#include "families/kilnf/BootKilnF.h"

u32 UtilityKilnF::GetKilnFInfo(const std::vector<u8>& record, u32 type)
{
    if (record.size() != BootKilnF::TYPE_CODE_LENGTH) return 0;
    const u8* r = record.data();
    if (r[0] == KIND_KILNF2) return GetKilnFInfo_Phase2(record, type);
    const bool kpx = r[0] == KIND_KPX;
    const bool orv = (r[0] >> 4) == 2;
    const u32 icu = r[6] & 0x07;
    switch (type) {
    case INFO_ORV: return orv ? 1 : 0;
    case INFO_KPX: return kpx ? 1 : 0;
    case INFO_PROTOCOL: return kpx ? 12 : 10 + (r[1] & 0x01);
    case INFO_CODE_LOCKBIT: return r[2] & 0x01;
    case INFO_USERBOOT_LOCKBIT: return (r[2] >> 1) & 0x01;
    case INFO_OTP: return (r[3] >> 6) & 0x01;
    case INFO_OFS: return r[3] & 0x01;
    case INFO_READ_EX: return r[1] & 0x01;
    case INFO_ICU_MODE: return icu == 1 || icu == 4 ? 1 : 0;
    case INFO_TRUSTED_MEMORY: return (r[6] >> 6) & 0x01;
    case INFO_AREA_ERASE: return (r[1] >> 1) & 0x01;
    case INFO_ICU_S: return (r[6] >> 3) & 0x01;
    case INFO_OCD_SETTING: return (r[1] >> 2) & 0x01;
    case INFO_CODE_WRITE_UNIT: return 1u << (r[5] & 0x0F);
    case INFO_DATA_WRITE_UNIT: return 1u << ((r[5] >> 4) & 0x07);
    case INFO_ID_LENGTH: return kpx ? 32 : 16;
    case INFO_OPTION_LENGTH: return orv ? 16 : 32;
    case INFO_EXTENDED_OPTION_LENGTH:
        if (kpx) return 32;
        if ((r[6] & 0x08) != 0) return 8;
        return icu == 2 ? 20 : 0;
    case INFO_ICU_AREA_SIZE: return icu == 1 ? 1024 : icu == 4 ? 2048 : 0;
    case INFO_FIRST_PASSWORD_LENGTH:
    case INFO_SECOND_PASSWORD_LENGTH: return kpx ? 32 : 0;
    default: return 0;
    }
}

u32 UtilityKilnF::GetKilnFInfo_Phase2(const std::vector<u8>& record, u32 type)
{
    if (record.size() != BootKilnF::TYPE_CODE_LENGTH) return 0;
    switch (type) {
    case INFO_ORV: return 1;
    case INFO_PROTOCOL: return 14;
    case INFO_AREA_ERASE: return 1;
    case INFO_ID_LENGTH: return 16;
    default: return 0;
    }
}

u32 UtilityKilnF::ByteToDword(const u8* bytes)
{
    return (u32{bytes[0]} << 24) | (u32{bytes[1]} << 16) | (u32{bytes[2]} << 8) | bytes[3];
}

u16 UtilityKilnF::ByteToWord(const u8* bytes)
{
    return static_cast<u16>((bytes[0] << 8) | bytes[1]);
}

void UtilityKilnF::SwapEndian(u8* buffer, u32 length)
{
    for (u32 i = 0; i + 4 <= length; i += 4) {
        u8 t = buffer[i];
        buffer[i] = buffer[i + 3];
        buffer[i + 3] = t;
        t = buffer[i + 1];
        buffer[i + 1] = buffer[i + 2];
        buffer[i + 2] = t;
    }
}
