#pragma once

#include "api/core/Types.h"

// The number spaces of the library, each in one place: protocol, tool and
// interface numbers, area types, selectors and attribute bits, option-word
// bits, open and connect flags, operation identifiers, warning and message
// codes.

// Protocol numbers given to QVL_Open.
constexpr u32 PROTOCOL_GENERIC_ORV = 1;  // generic boot; classic devices take the ORV engine
constexpr u32 PROTOCOL_GENERIC_ZANT = 2;
constexpr u32 PROTOCOL_PYK = 3;
constexpr u32 PROTOCOL_PYKLP = 4;
constexpr u32 PROTOCOL_GENERIC_HALCYRA = 5;
constexpr u32 PROTOCOL_GENERIC_VOKR = 6;
constexpr u32 PROTOCOL_GENERIC_LYX = 7;
constexpr u32 PROTOCOL_PYK_ALTERNATE = 8;  // the PYK engine under a second number
constexpr u32 PROTOCOL_MRL = 9;
constexpr u32 PROTOCOL_PYK_COMMON = 10;  // the PYK engine is chosen when connecting
constexpr u32 PROTOCOL_GENERIC_DROV = 21;
constexpr u32 PROTOCOL_LYXTZ_B = 30;

// Device protocol codes: what a family's connect task records in the device
// description and a parameter file stores.
constexpr u32 DEVICE_PROTOCOL_ORV_GEN1 = 3;
constexpr u32 DEVICE_PROTOCOL_HALCYRA = 20;
constexpr u32 DEVICE_PROTOCOL_HALCYRA_RISCV = 21;
constexpr u32 DEVICE_PROTOCOL_ZANT_GEN2_T3QX = 30;
constexpr u32 DEVICE_PROTOCOL_ZANT_GEN2_W7KX = 31;
constexpr u32 DEVICE_PROTOCOL_ZANT_GEN2_OTHER = 32;
constexpr u32 DEVICE_PROTOCOL_DROV = 70;
constexpr u32 DEVICE_PROTOCOL_MRL = 200;

// Tool numbers: the link kinds a session can open.
enum ToolType : u32 {
    TOOL_SERIAL = 1,
    TOOL_USB_BOOT = 3,
    TOOL_NOXA = 10,
    TOOL_DURRA = 11,
    TOOL_VESKA = 12,
    TOOL_VESKA_LITE = 13,
    TOOL_JLINK = 100
};

// The maker's emulators, the tools from Noxa to Veska Lite.
constexpr bool IsEmulatorTool(u32 tool)
{
    return tool >= TOOL_NOXA && tool <= TOOL_VESKA_LITE;
}

// Interface numbers given to QVL_Open.
enum InterfaceType : u32 {
    INTERFACE_SERIAL_ECHO = 1,  // one line: every sent byte comes back before the reply
    INTERFACE_SERIAL = 2,
    INTERFACE_SERIAL_SLOW = 3,  // mode entry at 10,000 bit/s
    INTERFACE_USB = 4,
    INTERFACE_WISP = 5,
    INTERFACE_SWD = 10,
    INTERFACE_SERIAL_BRIDGE = 100  // a serial line bridged to a companion chip
};

// Area types.
constexpr u32 AREA_CODE_FLASH_1 = 0x1;
constexpr u32 AREA_CODE_FLASH_2 = 0x2;
constexpr u32 AREA_CODE_FLASH_3 = 0x4;
constexpr u32 AREA_CODE_FLASH_4 = 0x8;
constexpr u32 AREA_DATA_FLASH_1 = 0x10;
constexpr u32 AREA_DATA_FLASH_2 = 0x20;
constexpr u32 AREA_DATA_FLASH_3 = 0x40;
constexpr u32 AREA_DATA_FLASH_4 = 0x80;
constexpr u32 AREA_USER_BOOT_1 = 0x100;
constexpr u32 AREA_USER_BOOT_2 = 0x101;
constexpr u32 AREA_DATA_FLASH_2_ALIAS = 0x200;  // read as data flash 2 from parameter files
constexpr u32 AREA_CONFIG = 0x10000;            // + n, n = 0..7
constexpr u32 AREA_SECURITY = 0x20000;
constexpr u32 AREA_CONFIG_OTP = 0x30000;             // + n, n = 0..7
constexpr u32 AREA_BLOCK_PROTECTION = 0x40000;       // + n, n = 0..3
constexpr u32 AREA_CONFIG_OTP_SELECTABLE = 0x50000;  // + n, n = 0..7
constexpr u32 AREA_PRODUCT_INFO = 0x100000;
constexpr u32 AREA_ERASE_COUNTER = 0x200000;  // + n, n = 0..7
constexpr u32 AREA_EXTERNAL_FLASH = 0x40000000;
constexpr u32 AREA_SIP_FLASH_1 = 0x41000000;
constexpr u32 AREA_SIP_FLASH_2 = 0x41000001;
constexpr u32 AREA_INTERNAL = 0x80000000;

// Selectors that stand for more than one area.
constexpr u32 AREA_SELECT_ALL = 0xFFFFFFFF;  // every memory area, the option data and the user keys
constexpr u32 AREA_SELECT_MEMORY = 0x00FFFFFF;
constexpr u32 AREA_SELECT_OPTIONS = 0x01000000;
constexpr u32 AREA_SELECT_USER_KEYS = 0x10000000;

// Attribute bits of an area.
constexpr u32 AREA_ATTR_BLOCKS_FROM_TOP = 0x2;
constexpr u32 AREA_ATTR_LOCK_BITS = 0x4;
constexpr u32 AREA_ATTR_INTERNAL = 0x80000000;

// Bits of the option word of the memory operations.
constexpr u32 OPT_NO_ERASE = 0x20 | 0x40;  // either bit: no erase before writing
constexpr u32 OPT_DEVICE_VERIFY = 0x80;    // the device's own verify command
constexpr u32 OPT_READ_COMMAND_14 = 0x100;  // Drov and ZANT Gen2 reads: command 0x14 instead of 0x15
constexpr u32 FILL_CODE_FLASH = 0x1000;    // whole areas: code flash and user boot
constexpr u32 FILL_DATA_FLASH = 0x2000;
constexpr u32 FILL_OTHER = 0x4000;
constexpr u32 OPT_VERIFY_AFTER_WRITE = 0x10000;
constexpr u32 OPT_ID_FROM_IMAGE = 0x20000;     // configuration read-back takes the ID code from the image
constexpr u32 OPT_NO_OPTION_VERIFY = 0x40000;  // no option read-back after writing
constexpr u32 OPT_FLASH_IMAGE_HEADERS = 0x80000;  // put the boot ROM's headers in front of the image
// Bits the combined procedure reads besides those above.
constexpr u32 OPT_COMPARE_ALL = FILL_OTHER;  // option compare: every option kind
constexpr u32 AUTO_SKIP_ERASE = 0x20;  // skip every erase step of the mask
constexpr u32 AUTO_EVERY_AREA = 0x1000000;
constexpr u32 AUTO_CHECKSUM_BY_AREA = 0x2000000;

// Steps of the combined procedure.
constexpr u32 PROCEDURE_ERASE_ALL = 0x1;
constexpr u32 PROCEDURE_ERASE_MEMORY = 0x2;
constexpr u32 PROCEDURE_ERASE_RANGES = 0x4;
constexpr u32 PROCEDURE_WRITE = 0x10;
constexpr u32 PROCEDURE_VERIFY = 0x20;
constexpr u32 PROCEDURE_WRITE_OPTIONS = 0x100;
constexpr u32 PROCEDURE_VERIFY_OPTIONS = 0x200;
constexpr u32 PROCEDURE_DEVICE_CHECKSUM = 0x1000;
constexpr u32 PROCEDURE_IMAGE_CHECKSUM = 0x2000;

// Checksum kinds.
constexpr u32 CHECKSUM_KIND_CRC32 = 2;
constexpr u32 CHECKSUM_KIND_SUB16 = 4;
constexpr u32 CHECKSUM_KIND_CRC16 = 8;
constexpr u32 CHECKSUM_KIND_ADD16 = 32;
constexpr u32 CHECKSUM_KIND_CRC32L = 64;  // reflected CRC-32 without the final inversion

// Open flags. The links read bit 0 and the LINK_ bits; the session the others and bit 0.
constexpr u32 OPEN_FLAG_NOTHING = 0x00000001;  // no link is opened and the session skips its set-up
constexpr u32 OPEN_FLAG_KEEP_COMM = 0x00000800;
constexpr u32 OPEN_FLAG_MESSAGES = 0x10000000;
constexpr u32 LINK_OPEN_JLINK_KEEP_RESET = 0x00100000;
constexpr u32 LINK_OPEN_JLINK_IP_ADDRESS = 0x00200000;
constexpr u32 LINK_RESET_FLIP_FLOP = 0x00800000;
constexpr u32 LINK_RESET_RTS = 0x01000000;
constexpr u32 LINK_RESET_RTS_INVERTED = 0x02000000;
constexpr u32 LINK_RESET_DTR = 0x04000000;
constexpr u32 LINK_RESET_DTR_INVERTED = 0x08000000;
constexpr u32 LINK_OPEN_JLINK_NO_FIRMWARE_UPDATE = 0x40000000;
constexpr u32 LINK_OPEN_FORCE_FIRMWARE_UPDATE = 0x80000000;  // emulators: rewrite even when current

// Connect flags (third connection word).
constexpr u32 CONNECT_FLAG_LOW_VOLTAGE = 0x00000008;
constexpr u32 CONNECT_FLAG_DEVICE_CHECK_OFF = 0x00000010;
// Set by the PYK dispatcher for the engine it picked: the device also has a
// data flash to size, and the boot mode is already entered.
constexpr u32 CONNECT_FLAG_PYK_DATA_FLASH = 0x20000000;
constexpr u32 CONNECT_FLAG_PYK_IN_BOOT_MODE = 0x40000000;
constexpr u32 CONNECT_FLAG_LITTLE_ENDIAN = 0x00000002;  // protect zone: byte order 0
constexpr u32 CONNECT_FLAG_BIG_ENDIAN = 0x00000004;     // protect zone: byte order 1
constexpr u32 CONNECT_FLAG_RAISE_AL2 = 0x00100000;      // trust zone: raise the authentication level to 2
constexpr u32 CONNECT_FLAG_RAISE_AL1 = 0x00200000;      // trust zone: raise the authentication level to 3
constexpr u32 CONNECT_FLAG_CALLER_RESPONSE = 0x00800000;  // the caller answers challenges itself
constexpr u32 CONNECT_FLAG_SVR_FROM_IMAGE = 0x01000000;  // ZANT Gen2: SVR parameters from the image
constexpr u32 CONNECT_FLAG_SVR_DEFAULT = 0x02000000;     // ZANT Gen2: the default SVR parameters

// Identifier of SetConfiguration for the boot-firmware version read.
constexpr u32 FLASH_CONFIG_ID_BOOT_FIRMWARE_VERSION = 0x51564C01;

// Operation identifiers that tasks pass to EventControl::Begin.
enum EventOperation : u32 {
    EVENT_OP_OPEN_LINK = 1,
    EVENT_OP_CONNECT = 2,
    EVENT_OP_SETUP = 3,  // also the connect of most families and the disconnect
    EVENT_OP_BLANK_CHECK = 4,
    EVENT_OP_ERASE = 5,
    EVENT_OP_WRITE = 6,
    EVENT_OP_ERASE_PROGRAM = 7,
    EVENT_OP_READ = 8,
    EVENT_OP_CHECKSUM = 9,
    EVENT_OP_VERIFY = 10,
    EVENT_OP_INITIALIZE = 11,
    EVENT_OP_CLOSE_LINK = 20
};

// Kinds of the information callback.
enum EventInformationKind : u32 {
    EVENT_INFO_BEGIN = 0,
    EVENT_INFO_END = 1,
    EVENT_INFO_PROGRESS = 2,
    EVENT_INFO_NOTICE = 3,
    EVENT_INFO_WARNING = 4,
    EVENT_INFO_MESSAGE = 5
};

// Kinds of the query callback.
enum EventQueryKind : u32 { EVENT_QUERY_ID = 0, EVENT_QUERY_CHALLENGE_RESPONSE = 1 };

// Kinds of the notice record.
enum EventNoticeKind : u32 { EVENT_NOTICE_AREA = 1, EVENT_NOTICE_OPTION = 2, EVENT_NOTICE_SECURITY = 3 };

// The ID code that makes an SWD device erase itself whole, as its OCD
// registers take it (the reverse byte order of the caller's ID).
constexpr u8 SWD_ERASE_ALL_ID[16] = {'Z', 'u', 'T', 'a', 'P', 'O', 'K', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr u32 EVENT_WARNING_ID_REJECTED = 0x83000001;  // also a refused authentication response
constexpr u32 EVENT_WARNING_SECOND_PASSWORD_REJECTED = 0x83000003;
constexpr u32 EVENT_WARNING_NO_ID_CHECK_STATUS = 0x83000101;
constexpr u32 EVENT_MESSAGE_CHECKSUM = 1;
constexpr u32 EVENT_MESSAGE_INFORMATION = 5;
// Messages with a higher code reach the caller only with the message switch on.
constexpr u32 EVENT_MESSAGE_ALWAYS_MAX = 9;
