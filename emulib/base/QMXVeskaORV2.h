#pragma once

// Public C interface of the emulator-firmware control library: the records
// the host exchanges with it, the host's callbacks, the exported data objects
// and the exported commands. Records are packed to 1 byte; their offsets are
// part of the host interface.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define QMX_EXPORT __declspec(dllexport)
// The Windows libraries export functions only.
#define QMX_EXPORT_DATA
#else
#define QMX_EXPORT __attribute__((visibility("default")))
#define QMX_EXPORT_DATA QMX_EXPORT
#endif

// Host transport callbacks; each returns 1 on success.
typedef int32_t (*QMX_COM_SendBlock)(unsigned char* data, unsigned long count);
typedef int32_t (*QMX_COM_ReceiveBlock)(unsigned char* data, unsigned long count);
typedef int32_t (*QMX_COM_ReceiveBlockH)(unsigned char* data, long* count);
typedef int32_t (*QMX_COM_ReceivePolling)(long* status);
typedef int32_t (*QMX_COM_SetTimeOut)(unsigned long timeout);
typedef int32_t (*QMX_COM_Lock)(void);
typedef int32_t (*QMX_COM_UnLock)(void);
typedef int32_t (*QMX_COM_SetTransferSize)(unsigned long size);

// The host's notification callback (256 flash write starts, 257 ends, 258 fails).
typedef void (*QMX_NotifyCallback)(unsigned long code);

#pragma pack(push, 1)

// The host's operating-system version record.
typedef struct {
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint32_t platformId;  // 1 consumer Windows line, 2 NT line
    char servicePack[128];
} QMX_OS_VERSION;

// Emulator information as the host receives it.
typedef struct {
    uint16_t emuType;          // 0
    uint16_t wordA;            // 2
    uint32_t flagB;            // 4
    uint16_t rawVbus;          // 8
    float vbus;                // 10
    uint16_t levelC;           // 14
    uint32_t derivedLevel;     // 16
    uint32_t flagD;            // 20
    uint16_t rawUvcc;          // 24
    float uvcc;                // 26
    uint32_t uvccOn;           // 30
    uint8_t stateE;            // 34
    uint32_t valueF;           // 35
    uint32_t firmwareVersion;  // 39
    uint16_t targetMcu;        // 43
    uint16_t targetMcuSub;     // 45
    char textJ[16];            // 47
    uint32_t valueK;           // 63
    uint32_t valueL;           // 67
    char textN[16];            // 71
    uint32_t valueO;           // 87
    uint8_t byteP;             // 91
    uint8_t q1;                // 92
    uint32_t q1Derived;        // 93
    uint8_t q2;                // 97
    uint8_t r1;                // 98
    uint32_t r1Derived;        // 99
    uint8_t r2;                // 103
    uint8_t sLow;              // 104
    uint8_t sFlag;             // 105
} QMXDurra_EINF_DATA;

// Checksums of the four firmware levels, in reply order.
typedef struct {
    uint8_t sum[4];
} QMXDurra_SUM_DATA;

// Error detail: a kind code and 16 texts of 31 characters and a terminator.
typedef struct {
    int32_t code;
    char text[16][32];
} QMX_ERROR_DETAIL;

// Verify outcome of a fill or write: 1 in `result` when a unit read back
// differently, with that unit's access size, aligned address and values.
typedef struct QMX_VERIFYERR_DATA {
    uint32_t result;
    uint32_t accessSize;
    uint32_t address;
    uint32_t written;
    uint32_t read;
} QMX_VERIFYERR_DATA;

// Software break points as the host reads them: count, ascending addresses,
// the user code byte under each, and the state of each (0 free, 2 set, 3 set
// with the break instruction in memory).
typedef struct {
    uint32_t count;
    uint32_t address[256];
    uint8_t code[256];
    uint32_t state[256];
} QMX_PB_DATA;

// Step and go-to-address result: the program counter where the target
// stopped, two flags of the executed instruction's class (a return; a call
// or a break), the instruction length, and 1 when the target did not stop.
typedef struct {
    uint32_t pc;
    uint32_t classReturn;
    uint32_t classCallOrBreak;
    uint32_t length;
    uint32_t running;
} QMXDurra_STEP_DATA;

// Work-program settings: flags (bits 0 and 1 the work program's two
// functions, bit 4 the monitor-point program), the two addresses patched
// into the work program, the monitor-point value, two further values, and
// the start of the work area in target RAM.
typedef struct {
    uint32_t flags;
    uint32_t address1;
    uint32_t address2;
    uint32_t monitorPoint;
    uint32_t value5;
    uint32_t value6;
    uint32_t workArea;
} QMX_SRM_DATA;

// Program state: program counter, emulator words passed through, and 1
// while the target runs.
typedef struct {
    uint32_t pc;
    uint32_t word3;
    uint16_t half4;
    uint16_t half5;
    uint32_t running;
    uint32_t word6;
} QMXORV_PROG_DATA;

// Register records: a flag word per register (1 marks a register the host
// sets) and its value.
typedef struct {
    uint32_t flag[35];
    uint32_t value[35];
} QMXORV_REG_DATA;
typedef struct {
    uint32_t flag;
    uint32_t value;
} QMXORV_REG2_ENTRY;
typedef struct {
    QMXORV_REG2_ENTRY reg[50];
} QMXORV_REG2_DATA;
typedef struct {
    uint32_t flag[36];
    uint32_t value[36];
} QMXORV_AREG_DATA;
typedef struct {
    uint8_t bank;
    uint32_t reg[23];
} QMXORV_REGBANK_DATA;

// Target status as the host asks for it: where each part goes and how big
// the host's buffer is, and two values the library fills in.
typedef struct {
    uint32_t* mcuState;
    uint32_t sfrSize;
    void* sfr;
    uint32_t jtagSize;
    void* jtag;
    uint32_t wispSize;
    void* wisp;
    uint32_t emlSize;
    void* eml;
    uint32_t swdSize;
    void* swd;
    uint32_t waitState;
    uint8_t bootStatus;
} QMXORV_STAT_DATA;

#pragma pack(pop)

typedef int32_t QMXENM_EXPWR_ENABLE;  // 0 off, 1 on
typedef int32_t QMXENM_EXPWR_VAL;     // 1 3.3 V, 2 5.0 V, 3 1.8 V

// Exported data objects.
QMX_EXPORT_DATA extern QMX_NotifyCallback CallbackFromQmx2Target;
QMX_EXPORT_DATA extern QMX_ERROR_DETAIL s_ErrorDetailInfo;

// Session start.
QMX_EXPORT uint32_t QMXDurraCmd_INIT(QMX_COM_SendBlock sendBlock, QMX_COM_ReceiveBlock receiveBlock,
                                     QMX_COM_ReceiveBlockH receiveBlockH, QMX_COM_ReceivePolling receivePolling,
                                     QMX_COM_SetTimeOut setTimeOut, QMX_COM_Lock lock, QMX_COM_UnLock unlock,
                                     QMX_COM_SetTransferSize setTransferSize, uint32_t* progressCount,
                                     const QMX_OS_VERSION* osVersion, QMX_NotifyCallback notify,
                                     char* progressMessage);

// Error detail: the code and the 16 texts, either of which may be left out
// (null); always 0, and the record is empty afterwards.
QMX_EXPORT uint32_t QMXCmd_GetErrorDetail(int32_t* code, char texts[16][32]);

// Emulator information and system settings.
QMX_EXPORT uint32_t QMXDurraCmd_GetEINF(QMXDurra_EINF_DATA* info);
QMX_EXPORT uint32_t QMXCmd_SetUSBTS(uint32_t size);
QMX_EXPORT uint32_t QMXCmd_GetUSBTS(uint32_t* size);
QMX_EXPORT uint32_t QMXCmd_SetTMOUT(uint16_t libraryTimeout, uint16_t emulatorTimeout);
QMX_EXPORT uint32_t QMXCmd_GetTMOUT(uint16_t* libraryTimeout, uint16_t* emulatorTimeout);
QMX_EXPORT uint32_t QMXDurraCmd_TRANS_YWJ(void);
QMX_EXPORT uint32_t QMXDurraCmd_TRANS_EML(void);
QMX_EXPORT uint32_t QMXDurraCmd_TRANS_LV0(void);
QMX_EXPORT uint32_t QMXDurraCmd_SUMCHECK(QMXDurra_SUM_DATA* sums);
QMX_EXPORT uint32_t QMXDurraCmd_EXTPWR(QMXENM_EXPWR_ENABLE enable, QMXENM_EXPWR_VAL value);
QMX_EXPORT uint32_t QMXCmd_SetCPUD(void);

// MCU description and debug settings: each record is passed as its byte size
// and a pointer to packed little-endian data (MCU area record 8752 bytes,
// MCU information record 5811, debug settings 6468).
QMX_EXPORT uint32_t QMXORVCmd_SetMCU(uint32_t areaSize, const void* areaRecord, uint32_t infoSize,
                                     const void* infoRecord);
QMX_EXPORT uint32_t QMXORVCmd_GetMCU(uint32_t areaSize, void* areaRecord, uint32_t infoSize, void* infoRecord);
QMX_EXPORT uint32_t QMXORVCmd_SetDBG(uint32_t size, const void* record);
QMX_EXPORT uint32_t QMXORVCmd_GetDBG(uint32_t size, void* record);

// Target memory. Access size: 0 byte, 1 word, 2 long. Verify: 0 off, 1 read back.
typedef uint32_t QMXENM_MACCESS_SIZE;
typedef uint32_t QMXENM_VERIFY_SET;
// Byte order of the target: 0 little, 1 big.
typedef uint32_t QMXENM_ENDIAN;
QMX_EXPORT uint32_t QMXMCUCmd_DUMP(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer);
QMX_EXPORT uint32_t QMXMCUCmd_FILL(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                                   uint32_t patternLength, const uint8_t* pattern, QMX_VERIFYERR_DATA* verifyRecord);
QMX_EXPORT uint32_t QMXMCUCmd_WRITE(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                                    const uint8_t* data, QMX_VERIFYERR_DATA* verifyRecord);

// Run control. Start setting 0: the run starts at the address given, else at
// the current program counter.
QMX_EXPORT uint32_t QMXMCUCmd_GO(uint32_t startSetting, uint32_t address);
QMX_EXPORT uint32_t QMXMCUCmd_GB(uint32_t startSetting, uint32_t address);
QMX_EXPORT uint32_t QMXMCUCmd_RSTG(void);
QMX_EXPORT uint32_t QMXMCUCmd_GPB(uint32_t startSetting, uint32_t start, uint32_t breakAddress);
QMX_EXPORT uint32_t QMXMCUCmd_GPBA(uint32_t startSetting, uint32_t start, uint32_t stop, QMXDurra_STEP_DATA* record);
QMX_EXPORT uint32_t QMXMCUCmd_STEP(QMXDurra_STEP_DATA* record);
QMX_EXPORT uint32_t QMXMCUCmd_STEPOVER(QMXDurra_STEP_DATA* record);
QMX_EXPORT uint32_t QMXMCUCmd_STOP(void);
QMX_EXPORT uint32_t QMXORVCmd_GetPROG(uint32_t size, QMXORV_PROG_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_GetBRKF(uint32_t* cause, uint32_t* pattern, uint8_t* byte1, uint8_t* byte2);
QMX_EXPORT uint32_t QMXMCUCmd_SetSSST(void);
QMX_EXPORT uint32_t QMXMCUCmd_SetSSEN(void);

// Software break points (switch 0 set, 1 clear) and the break mode (bit 0
// software breaks, bit 1 event breaks, bit 2 pre-execution event breaks).
QMX_EXPORT uint32_t QMXMCUCmd_SetPB(uint32_t sw, uint32_t address);
QMX_EXPORT uint32_t QMXMCUCmd_GetPB(QMX_PB_DATA* table);
QMX_EXPORT uint32_t QMXMCUCmd_ClrPB(void);
QMX_EXPORT uint32_t QMXMCUCmd_SetBM(uint32_t mode);
QMX_EXPORT uint32_t QMXMCUCmd_GetBM(uint32_t* mode);

// Registers.
QMX_EXPORT uint32_t QMXORVCmd_SetXREG(const QMXORV_REG_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_GetXREG(QMXORV_REG_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_SetXREG2(uint32_t size, const QMXORV_REG2_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_GetXREG2(uint32_t size, QMXORV_REG2_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_SetAREG(uint32_t size, const QMXORV_AREG_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_GetAREG(uint32_t size, QMXORV_AREG_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_SetREGBANK(const QMXORV_REGBANK_DATA* bank);
QMX_EXPORT uint32_t QMXORVCmd_GetREGBANK(QMXORV_REGBANK_DATA* bank);

// Status, power, hot plug and processor mode. Status part mask: bit 0
// emulator, 1 JTAG, 2 I/O registers, 3 single wire, 4 SWD.
QMX_EXPORT uint32_t QMXORVCmd_GetSTAT(uint32_t mask, uint32_t size, QMXORV_STAT_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_HPON(uint32_t mode);
QMX_EXPORT uint32_t QMXDurraCmd_SetHotPlug(void);
QMX_EXPORT uint32_t QMXORVCmd_IDCODE(const uint8_t* code);
QMX_EXPORT uint32_t QMXORVCmd_AuthKey(uint8_t level, const uint8_t* key, uint8_t* accessLevel);
QMX_EXPORT uint32_t QMXORVCmd_SetPMOD(uint32_t processorMode, uint32_t resetMode, uint32_t endian,
                                      const uint8_t* ubCode, const uint8_t* ubAreaChange);
QMX_EXPORT uint32_t QMXORVCmd_GetPMOD(uint32_t* processorMode, uint32_t* resetMode, uint32_t* endian,
                                      uint8_t* ubCode, uint8_t* ubAreaChange);
QMX_EXPORT uint32_t QMXORVCmd_SetMSTSM(void);
QMX_EXPORT uint32_t QMXORVCmd_GetMSTSM(void);
QMX_EXPORT uint32_t QMXMCUCmd_SetMCUD(void);
QMX_EXPORT uint32_t QMXMCUCmd_GetMCUD(void);
QMX_EXPORT uint32_t QMXORVCmd_GetFMCD(uint8_t* record);

// Reset, system reset and debug clear.
QMX_EXPORT uint32_t QMXMCUCmd_REST(void);
QMX_EXPORT uint32_t QMXMCUCmd_SREST(void);
QMX_EXPORT uint32_t QMXMCUCmd_CLR(void);

#ifdef __cplusplus
}

static_assert(sizeof(QMX_OS_VERSION) == 144);
static_assert(sizeof(QMXDurra_EINF_DATA) == 106);
static_assert(offsetof(QMXDurra_EINF_DATA, uvcc) == 26);
static_assert(offsetof(QMXDurra_EINF_DATA, stateE) == 34);
static_assert(offsetof(QMXDurra_EINF_DATA, textN) == 71);
static_assert(offsetof(QMXDurra_EINF_DATA, r1Derived) == 99);
static_assert(sizeof(QMX_ERROR_DETAIL) == 4 + 16 * 32);
static_assert(sizeof(QMX_PB_DATA) == 2308);
static_assert(sizeof(QMXDurra_STEP_DATA) == 20);
static_assert(sizeof(QMXORV_PROG_DATA) == 20);
static_assert(sizeof(QMX_SRM_DATA) == 28);
static_assert(sizeof(QMXORV_REG_DATA) == 280);
static_assert(sizeof(QMXORV_REG2_DATA) == 400);
static_assert(sizeof(QMXORV_AREG_DATA) == 288);
static_assert(sizeof(QMXORV_REGBANK_DATA) == 93);
static_assert(sizeof(QMXORV_STAT_DATA) == 73);
static_assert(offsetof(QMXORV_STAT_DATA, swdSize) == 0x38);
static_assert(sizeof(QMX_VERIFYERR_DATA) == 20);
#endif
