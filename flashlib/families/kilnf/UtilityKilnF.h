#pragma once

#include <vector>

#include "api/core/Types.h"

struct FlashSession;
class HexBuffer;
class MemoryInfo;

// Helpers of the KilnF family: the decoder of the 8-byte flash-technology
// record and the big-endian byte readers used with the device's answers.
class UtilityKilnF {
public:
    enum KilnFInfoType : u32 {
        INFO_ORV = 0x1001,
        INFO_KPX = 0x1002,
        INFO_PROTOCOL = 0x1003,
        INFO_CODE_LOCKBIT = 0x1101,
        INFO_USERBOOT_LOCKBIT = 0x1102,
        INFO_OTP = 0x1103,
        INFO_OFS = 0x1104,
        INFO_READ_EX = 0x1105,
        INFO_ICU_MODE = 0x1106,
        INFO_TRUSTED_MEMORY = 0x1107,
        INFO_AREA_ERASE = 0x1108,
        INFO_ICU_S = 0x1109,
        INFO_OCD_SETTING = 0x110A,
        INFO_CODE_WRITE_UNIT = 0x1201,
        INFO_DATA_WRITE_UNIT = 0x1202,
        INFO_ID_LENGTH = 0x1203,
        INFO_OPTION_LENGTH = 0x1204,
        INFO_EXTENDED_OPTION_LENGTH = 0x1205,
        INFO_ICU_AREA_SIZE = 0x1210,
        INFO_FIRST_PASSWORD_LENGTH = 0x1211,
        INFO_SECOND_PASSWORD_LENGTH = 0x1212
    };

    // One property of the record; 0 for a record that is not 8 bytes long
    // and for every type the record kind does not define.
    static u32 GetKilnFInfo(const std::vector<u8>& record, u32 type);
    static u32 GetKilnFInfo_Phase2(const std::vector<u8>& record, u32 type);

    // The common start of the baud-rate set-ups: the rate change on the device
    // (when `tellDevice`) and the link, and the ID authentication the device
    // asks for, with the link's time-out raised meanwhile.
    static u32 SwitchBaudrateAndAuthenticate(const FlashSession& session, u32 baudrate, bool tellDevice,
                                             u32 idLength, bool longForm);
    // Replaces the description's areas with `areas`, or, for a description
    // loaded from a parameter file, checks that they match it (0xE3000107).
    static u32 StoreOrCompareAreas(const FlashSession& session, const MemoryInfo& areas);

    // Rebuilds the 64-byte configuration area of an ORV device from its
    // settings and copies [start, end] of it into `buffer`; the ID code comes
    // from `image` when one is given.
    static u32 ReadOptionMemory_ORVM6(const FlashSession& session, u32 start, u32 end, u8* buffer,
                                      const HexBuffer* image);

    static u32 ByteToDword(const u8* bytes);
    static u16 ByteToWord(const u8* bytes);
    // Reverses each 4-byte word; the length is a multiple of 4.
    static void SwapEndian(u8* buffer, u32 length);
};
