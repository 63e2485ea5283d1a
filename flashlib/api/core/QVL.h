/*
 * Declares the flat C surface of the library: two opaque handle types, packed records that cross
 * the library boundary, callback types and the exported functions. A flash handle comes from
 * QVL_Open and goes back through QVL_Close; an image handle pairs QVLHex_Create with
 * QVLHex_Delete. Calls that move data between a device and an image take both handles. Signatures
 * use only C types, and answers beyond the numeric return value come back through records, buffers
 * or output pointers that the caller supplies.
 */
#pragma once

// The exported C interface of the flash-programming library.

#include <stdint.h>

#ifdef __cplusplus
// Turns off C++ name mangling for each declaration, so the exported names are the plain ones a C
// caller or a lookup by name expects. It also rules out overloads, which is why variants need
// names of their own, such as QVL_Connect and QVL_ConnectEx.
#define QVL_EXTERN_C extern "C"
#else
#define QVL_EXTERN_C
#endif

#if defined(_WIN32)
// Puts the function into the export table of the DLL without a separate module definition file.
#define QVL_API QVL_EXTERN_C __declspec(dllexport)
#else
// Keeps these functions visible in the shared library even when the build hides symbols by default
// with -fvisibility=hidden.
#define QVL_API QVL_EXTERN_C __attribute__((visibility("default")))
#endif

// Both handle types stay incomplete here, so a caller can hold and pass pointers but cannot read,
// copy or allocate the objects. Because they are two separate types, a C++ compiler rejects an
// image handle passed where a flash handle is expected.
typedef struct QVL_FLASHHANDLE QVL_FLASHHANDLE;
typedef struct QVL_HEXHANDLE QVL_HEXHANDLE;

#pragma pack(push, 1)

// Byte packing applies to each record down to the matching pop, so no padding separates the
// fields. Here reserved starts at 64 + 80 + 1 = 145, an odd offset; reach such fields through the
// record, since a plain uint32_t pointer to them would be misaligned.
typedef struct tag_QVL_CommListInfo {
    char name[64];
    char description[80];
    uint8_t available;
    uint32_t reserved;
} tag_QVL_CommListInfo;

// The last field follows the 16-bit voltage directly at offset 74. Natural alignment would move it
// to 76 and grow the record from 78 to 80 bytes.
typedef struct tag_QVL_CommStatus {
    char name[64];
    uint32_t firmwareVersionAtOpen;
    uint32_t firmwareVersion;
    uint16_t busVoltage;
    uint32_t reserved;
} tag_QVL_CommStatus;

// The widths 2 + 1 + 1 + 4 already put each field on its natural boundary, so packing changes
// nothing here; inserting or resizing a field can end that.
typedef struct tag_QVL_TargetStatus {
    uint16_t targetVoltage;
    uint8_t targetFlag;
    uint8_t resetLevel;
    uint32_t pinLevels;
} tag_QVL_TargetStatus;

// These limits are part of the binary layout because they size the arrays inside
// tag_QVL_ClockInfo: raising one enlarges the record and breaks callers built with the old value.
#define QVL_CLOCK_MAX 8
#define QVL_CPU_RATIO_MAX 32
#define QVL_SCI_RATIO_MAX 32

// The arrays have fixed capacity, so the record takes 164 bytes however many entries are in use,
// and an 8-bit count stands before each array. The fields ahead of cpuRatios take 35 bytes, so its
// 16-bit entries lie at odd offsets, while sciRatios starts at 100.
typedef struct tag_QVL_ClockInfo {
    uint8_t clockSettable;
    uint32_t oscMin;
    uint32_t oscMax;
    uint32_t cpuMin;
    uint32_t cpuMax;
    uint32_t sciMin;
    uint32_t sciMax;
    uint8_t clockCount;
    uint8_t clocks[QVL_CLOCK_MAX];
    uint8_t cpuRatioCount;
    uint16_t cpuRatios[QVL_CPU_RATIO_MAX];
    uint8_t sciRatioCount;
    uint16_t sciRatios[QVL_SCI_RATIO_MAX];
} tag_QVL_ClockInfo;

// The single-byte fields push the 32-bit ones off their natural boundaries: cpuClock is at offset
// 1 and lowest at offset 10. The record has no room for the rates themselves; QVL_GetBaudrateInfo
// takes a separate speeds pointer.
typedef struct tag_QVL_BaudrateInfo {
    uint8_t settable;
    uint32_t cpuClock;
    uint32_t interfaceClock;
    uint8_t listFlag;
    uint32_t lowest;
    uint32_t highest;
    uint32_t count;
    uint32_t defaultRate;
} tag_QVL_BaudrateInfo;

// Eight 32-bit fields and 64 bytes of text give 96 bytes, which is also the step from one element
// to the next in an array of these records.
typedef struct tag_QVL_MemoryAreaInfo {
    uint32_t type;
    uint32_t start;
    uint32_t size;
    uint32_t writeUnit;
    uint32_t eraseUnit;
    uint32_t checksumUnit;
    uint32_t readUnit;
    uint32_t attribute;
    char name[64];
} tag_QVL_MemoryAreaInfo;

// The fields up to writeUnit take 204 bytes, so the one-byte count puts the two 32-entry arrays at
// the odd offsets 205 and 333, and the record ends at 333 + 128 = 461.
typedef struct tag_QVL_ExternalLoaderInfo {
    char text1[64];
    char text2[64];
    uint32_t startAddress;
    char text3[64];
    uint32_t size;
    uint32_t writeUnit;
    uint8_t sectorListCount;
    uint32_t sectorSizes[32];
    uint32_t sectorCounts[32];
} tag_QVL_ExternalLoaderInfo;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(tag_QVL_CommListInfo) == 149, "tag_QVL_CommListInfo");
static_assert(sizeof(tag_QVL_CommStatus) == 78, "tag_QVL_CommStatus");
static_assert(sizeof(tag_QVL_TargetStatus) == 8, "tag_QVL_TargetStatus");
// Only the SCI limit enters as a name. The 100 is 25 + 1 + 8 + 1 + 64 + 1 and already contains the
// clock and CPU ratio arrays, so changing QVL_CLOCK_MAX or QVL_CPU_RATIO_MAX fails this check
// until the constant is adapted.
static_assert(sizeof(tag_QVL_ClockInfo) == 100 + 2 * QVL_SCI_RATIO_MAX, "tag_QVL_ClockInfo");
static_assert(sizeof(tag_QVL_BaudrateInfo) == 26, "tag_QVL_BaudrateInfo");
static_assert(sizeof(tag_QVL_MemoryAreaInfo) == 96, "tag_QVL_MemoryAreaInfo");
static_assert(sizeof(tag_QVL_ExternalLoaderInfo) == 461, "tag_QVL_ExternalLoaderInfo");
#endif

// There is no user-data argument, so a caller with several sessions has to find its own context
// from the handle. The record pointer is untyped and comes without a size.
typedef uint32_t (*QVL_INFORMATIONPROC)(QVL_FLASHHANDLE* handle, uint32_t kind, uint32_t value1, uint32_t value2,
                                        void* record);
typedef uint32_t (*QVL_QUERYPROC)(QVL_FLASHHANDLE* handle, uint32_t kind, uint32_t value1, uint32_t length,
                                  void* buffer, uint32_t value2, void* data);
// Returns nothing, so a log function has no way to report a failure through its result. The bytes
// are raw data: stop at length instead of looking for a terminator.
typedef void (*QVL_DRIVERLOGPROC)(QVL_FLASHHANDLE* handle, uint32_t direction, uint32_t length,
                                  const uint8_t* bytes);

// Library functions.
QVL_API uint32_t QVL_GetVersion(void);
QVL_API uint32_t QVL_GetBuildType(void);
// Takes no handle, so it can also be called when there is no session.
QVL_API uint32_t QVL_GetLastError(void);
QVL_API uint32_t QVL_GetLastErrorString(uint32_t language, char* buffer, uint32_t size);
QVL_API uint32_t QVL_ReadProfileString(const char* file, const char* section, const char* key, char* buffer,
                                       uint32_t size);

// Session functions.
QVL_API QVL_FLASHHANDLE* QVL_Open(uint32_t protocol, uint32_t tool, const char* port, uint32_t interfaceType,
                                  uint32_t flags, QVL_INFORMATIONPROC information, QVL_QUERYPROC query);
QVL_API uint32_t QVL_Close(QVL_FLASHHANDLE* handle, uint32_t mode);
QVL_API uint32_t QVL_SetFlashConfig(QVL_FLASHHANDLE* handle, uint32_t identifier, uint32_t value);
// The function behind log must stay callable for as long as the session may use it, which matters
// when it lives in a module the caller can unload.
QVL_API uint32_t QVL_SetDrvConfig(QVL_FLASHHANDLE* handle, uint32_t mode, QVL_DRIVERLOGPROC log);

// Port listing and link functions.
QVL_API uint32_t QVL_GetCommList(uint32_t tool, uint32_t maximum, tag_QVL_CommListInfo* entries);
QVL_API uint32_t QVL_GetCommStatus(QVL_FLASHHANDLE* handle, tag_QVL_CommStatus* status);
QVL_API uint32_t QVL_GetTargetStatus(QVL_FLASHHANDLE* handle, tag_QVL_TargetStatus* status);
QVL_API uint32_t QVL_SetPowerSupply(QVL_FLASHHANDLE* handle, uint16_t voltage);
QVL_API uint32_t QVL_SetIO(QVL_FLASHHANDLE* handle, uint32_t levels, uint32_t directions);
// Counterpart of QVL_SetIO with pointers in place of values, since two 32-bit words do not fit
// into one return value.
QVL_API uint32_t QVL_GetIO(QVL_FLASHHANDLE* handle, uint32_t* levels, uint32_t* directions);
QVL_API uint32_t QVL_SetReset(QVL_FLASHHANDLE* handle, uint8_t level);
QVL_API uint32_t QVL_GetReset(QVL_FLASHHANDLE* handle, uint8_t* level);
QVL_API uint32_t QVL_SetTimeout(QVL_FLASHHANDLE* handle, uint32_t milliseconds);
QVL_API uint32_t QVL_GetTimeout(QVL_FLASHHANDLE* handle, uint32_t* milliseconds);
// No length travels with sequence, so the caller must supply as many 16-bit entries as the chosen
// mode reads.
QVL_API uint32_t QVL_DrvModeEntry(QVL_FLASHHANDLE* handle, uint8_t mode, const uint16_t* sequence);
QVL_API uint32_t QVL_DrvSetBaudrate(QVL_FLASHHANDLE* handle, uint32_t rate);
QVL_API uint32_t QVL_DrvSendRecv(QVL_FLASHHANDLE* handle, const uint8_t* send, uint32_t sendLength, uint8_t* receive,
                                 uint32_t receiveLength);
QVL_API uint32_t QVL_DrvSetWait(QVL_FLASHHANDLE* handle, uint32_t dataWait, uint32_t frameWait);

// Device and connection functions.
QVL_API uint32_t QVL_SetConnectInfo(QVL_FLASHHANDLE* handle, uint32_t kind, uint32_t length, const uint8_t* data);
QVL_API uint32_t QVL_ConnectEx(QVL_FLASHHANDLE* handle, uint32_t mode, uint32_t speed, uint32_t flags,
                               QVL_HEXHANDLE* image);
// C linkage puts no parameter types into the symbol. A changed parameter list would still link
// with callers built earlier and misread their arguments, so treat these signatures as fixed.
QVL_API uint32_t QVL_Connect(QVL_FLASHHANDLE* handle, uint32_t mode, uint32_t speed, uint32_t flags);
QVL_API uint32_t QVL_SetupClock(QVL_FLASHHANDLE* handle, uint8_t clockKind, uint32_t value1, uint32_t value2,
                                uint32_t value3);
QVL_API uint32_t QVL_GetClockInfo(QVL_FLASHHANDLE* handle, tag_QVL_ClockInfo* info);
// The speeds array has no capacity argument, so it must have room for the whole rate list before
// the call.
QVL_API uint32_t QVL_GetBaudrateInfo(QVL_FLASHHANDLE* handle, tag_QVL_BaudrateInfo* info, uint32_t* speeds);
QVL_API uint32_t QVL_SetupBaudrate(QVL_FLASHHANDLE* handle, uint32_t speed);
// No buffer size is passed, so text must have room for the longest string of the requested kind.
QVL_API uint32_t QVL_GetDeviceString(QVL_FLASHHANDLE* handle, uint32_t kind, char* text);
QVL_API uint32_t QVL_GetDeviceInfo(QVL_FLASHHANDLE* handle, uint32_t kind, uint32_t* value);
QVL_API uint32_t QVL_GetMemoryInfo(QVL_FLASHHANDLE* handle, tag_QVL_MemoryAreaInfo* areas);
QVL_API uint32_t QVL_SetupExternalLoader(QVL_FLASHHANDLE* handle, const char* file);
QVL_API uint32_t QVL_GetExternalLoaderInfo(const char* file, tag_QVL_ExternalLoaderInfo* info);
QVL_API uint32_t QVL_BootCommand(QVL_FLASHHANDLE* handle, uint32_t command, uint32_t parameter);
QVL_API uint32_t QVL_LoadBootImageFile(QVL_FLASHHANDLE* handle, uint32_t kind, const char* file);
QVL_API uint32_t QVL_LoadParameter(QVL_FLASHHANDLE* handle, const char* file);
QVL_API uint32_t QVL_SaveParameter(QVL_FLASHHANDLE* handle, const char* file);

// Area, range and option operations. A range array is a count and two
// parallel arrays: pair i is the inclusive range starts[i] to ends[i].
QVL_API uint32_t QVL_CheckAreaOver(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image);
QVL_API uint32_t QVL_HasAreaData(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t area);
QVL_API uint32_t QVL_HexChecksum(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t kind, uint32_t area,
                                 uint32_t reserved, uint32_t* checksum);
// The answer arrives through blank, apart from the return value, so a caller can tell a check that
// failed from an area that is not blank.
QVL_API uint32_t QVL_BlankCheck(QVL_FLASHHANDLE* handle, uint32_t area, uint32_t option, uint32_t* blank);
QVL_API uint32_t QVL_Erase(QVL_FLASHHANDLE* handle, uint32_t area, uint32_t flags);
QVL_API uint32_t QVL_Write(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t area, uint32_t flags);
QVL_API uint32_t QVL_Verify(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t area, uint32_t flags);
QVL_API uint32_t QVL_Read(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t area, uint32_t flags);
QVL_API uint32_t QVL_Checksum(QVL_FLASHHANDLE* handle, uint32_t method, uint32_t area, uint32_t option,
                              uint32_t* checksum);
// Both arrays need at least count entries. With count 2, starts 0x0000 and 0x2000 and ends 0x0FFF
// and 0x20FF name ranges of 0x1000 and 0x100 bytes.
QVL_API uint32_t QVL_AutoProcedure(QVL_FLASHHANDLE* handle, uint32_t procedure, QVL_HEXHANDLE* image, uint32_t count,
                                   const uint32_t* starts, const uint32_t* ends, uint32_t option, uint32_t flags);
QVL_API uint32_t QVL_RangeBlankCheck(QVL_FLASHHANDLE* handle, uint32_t start, uint32_t end, uint32_t option,
                                     uint32_t* blank);
QVL_API uint32_t QVL_RangeChecksum(QVL_FLASHHANDLE* handle, uint32_t method, uint32_t start, uint32_t end,
                                   uint32_t option, uint32_t* checksum);
QVL_API uint32_t QVL_RangeEraseArray(QVL_FLASHHANDLE* handle, uint32_t count, const uint32_t* starts,
                                     const uint32_t* ends, uint32_t flags);
QVL_API uint32_t QVL_RangeWriteArray(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t count,
                                     const uint32_t* starts, const uint32_t* ends, uint32_t flags);
QVL_API uint32_t QVL_RangeVerifyArray(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t count,
                                      const uint32_t* starts, const uint32_t* ends, uint32_t flags);
QVL_API uint32_t QVL_RangeReadArray(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t count,
                                    const uint32_t* starts, const uint32_t* ends, uint32_t flags);
QVL_API uint32_t QVL_RangeErase(QVL_FLASHHANDLE* handle, uint32_t start, uint32_t end, uint32_t flags);
QVL_API uint32_t QVL_RangeWrite(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t start, uint32_t end,
                                uint32_t flags);
QVL_API uint32_t QVL_RangeVerify(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t start, uint32_t end,
                                 uint32_t flags);
QVL_API uint32_t QVL_RangeRead(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t start, uint32_t end,
                               uint32_t flags);
// Both images have the same type, so the compiler cannot notice them in the wrong order: the
// source comes first.
QVL_API uint32_t QVL_RangeCopyHex(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* source, QVL_HEXHANDLE* destination,
                                  uint32_t count, const uint32_t* starts, const uint32_t* ends, uint32_t fillFlags);
QVL_API uint32_t QVL_WriteDeviceOption(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t options,
                                       uint32_t flags);
QVL_API uint32_t QVL_VerifyDeviceOption(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t options,
                                        uint32_t flags);
QVL_API uint32_t QVL_ReadDeviceOption(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* image, uint32_t options,
                                      uint32_t flags);

// Image functions.
QVL_API QVL_HEXHANDLE* QVLHex_Create(void);
// The handle type is incomplete for the caller, so an image has to be released here and not with
// free or delete. The pointer must not be used afterwards.
QVL_API void QVLHex_Delete(QVL_HEXHANDLE* handle);
// One size stands for both pointers, so first and second must be equally long.
QVL_API uint32_t QVLHex_SetSecureLoaderPassword(QVL_HEXHANDLE* handle, uint32_t size, const uint8_t* first,
                                                const uint8_t* second);
// Data access is given by address and size, not by an inclusive range. The range 0x1000 to 0x1FFF
// becomes size 0x1FFF - 0x1000 + 1 = 0x1000; the complete 32-bit space has no size that fits this
// parameter.
QVL_API uint32_t QVLHex_SetData(QVL_HEXHANDLE* handle, uint32_t address, uint32_t size, const uint8_t* data,
                                uint32_t flags);
QVL_API uint32_t QVLHex_GetData(QVL_HEXHANDLE* handle, uint32_t address, uint32_t size, uint8_t* data,
                                uint32_t flags);
QVL_API uint32_t QVLHex_FillData(QVL_HEXHANDLE* handle, uint32_t address, uint32_t size, uint8_t value,
                                 uint32_t flags);
QVL_API uint32_t QVLHex_IsBlank(QVL_HEXHANDLE* handle, uint32_t start, uint32_t end, uint32_t reserved);
// The search window is a start and an end, but the block found is a start and a size, so its last
// address is blockStart + blockSize - 1.
QVL_API uint32_t QVLHex_FindDataBlock(QVL_HEXHANDLE* handle, uint32_t start, uint32_t end, uint32_t* blockStart,
                                      uint32_t* blockSize, uint32_t unit);
QVL_API uint32_t QVLHex_IsROMMode(QVL_HEXHANDLE* handle);
QVL_API uint32_t QVLHex_SetPassword(QVL_HEXHANDLE* handle, const char* password, uint32_t flags);
QVL_API uint32_t QVLHex_LoadFile(QVL_HEXHANDLE* handle, const char* file, uint32_t flags);
QVL_API uint32_t QVLHex_LoadFileOffset(QVL_HEXHANDLE* handle, const char* file, uint32_t offset, uint32_t flags);
QVL_API uint32_t QVLHex_LoadFileFromMemory(QVL_HEXHANDLE* handle, const uint8_t* content, uint32_t size,
                                           uint32_t flags);
QVL_API uint32_t QVLHex_LoadKey(QVL_HEXHANDLE* handle, uint32_t type, const char* file, uint32_t flags);
QVL_API uint32_t QVLHex_LoadUserKey(QVL_HEXHANDLE* handle, uint32_t index, const char* file, uint32_t flags);
QVL_API uint32_t QVLHex_LoadBinary(QVL_HEXHANDLE* handle, uint32_t address, const char* file, uint32_t flags);
QVL_API uint32_t QVLHex_SaveFile(QVL_HEXHANDLE* handle, const char* file, uint32_t kind, uint32_t flags);
QVL_API uint32_t QVLHex_SaveBinary(QVL_HEXHANDLE* handle, const char* file, uint32_t address, uint32_t size,
                                   uint32_t flags);
QVL_API uint32_t QVLHex_GetChecksum(QVL_HEXHANDLE* handle, uint32_t kind, uint32_t start, uint32_t end,
                                    uint32_t reserved, uint32_t* checksum);
QVL_API uint32_t QVLHex_SetOption(QVL_HEXHANDLE* handle, uint32_t type, uint32_t size, const void* data);
// The data pointer is untyped, so size is the one statement of how much room it has.
QVL_API uint32_t QVLHex_GetOption(QVL_HEXHANDLE* handle, uint32_t type, uint32_t size, void* data);
QVL_API uint32_t QVLHex_GetOptionSize(QVL_HEXHANDLE* handle, uint32_t type);

// File information (no image).
QVL_API uint32_t QVLHex_CheckFileType(const char* file, uint32_t* kind);
QVL_API uint32_t QVLHex_GetFileInfo(const char* file, uint32_t* size, uint32_t* crc);

// Whole-file encryption (no image).
QVL_API uint32_t QVLHex_Encrypt(const char* source, const char* destination, const char* password, uint32_t flags);
// All three strings have the same type, so swapped paths compile without complaint: the source
// comes first, then the destination.
QVL_API uint32_t QVLHex_Decrypt(const char* source, const char* destination, const char* password, uint32_t flags);
