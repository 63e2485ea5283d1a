#pragma once

#include <string>

#include "api/core/Types.h"

// One queued debug-port or access-port access, in the layout the probe
// library's batch function reads and fills.
#pragma pack(push, 1)
struct JLinkAccessEntry {
    u32 data;     // value to write, or the value read
    u32 mask;
    u32 compare;
    s32 status;   // written by the library; negative: the access failed
    u32 unused;
    u8 regIndex;  // register address >> 2, low two bits
    u8 accessPort;
    u8 read;
    u8 unused2;
};
#pragma pack(pop)
static_assert(sizeof(JLinkAccessEntry) == 24, "JLinkAccessEntry");

// Record of the probe library's probe list; the link reads only the serial
// number and the product name.
constexpr u32 JLINK_PROBE_RECORD_SIZE = 264;
constexpr u32 JLINK_PROBE_RECORD_SERIAL = 0;
constexpr u32 JLINK_PROBE_RECORD_NAME = 50;
constexpr u32 JLINK_PROBE_RECORD_NAME_SIZE = 32;
constexpr u32 JLINK_PROBE_RECORDS_MAX = 32;

// The probe library's functions as this library calls them.
struct JLinkFunctions {
    u32 (*GetDLLVersion)() = nullptr;
    int (*EMU_GetList)(int hostInterfaces, void* records, int maximum) = nullptr;
    void (*GetFirmwareString)(char* buffer, int size) = nullptr;
    void (*EMU_GetProductName)(char* buffer, int size) = nullptr;
    int (*EMU_HasCapEx)(int capability) = nullptr;
    int (*EMU_SelectByUSBSN)(u32 serialNumber) = nullptr;
    int (*EMU_SelectByUSBNickname)(const char* nickname) = nullptr;
    int (*GetSN)() = nullptr;
    signed char (*SelectIP)(const char* host, int port) = nullptr;
    const char* (*Open)() = nullptr;
    void (*ClrRESET)() = nullptr;
    void* (*GetpFunc)(int index) = nullptr;
    void (*ClrTCK)() = nullptr;
    int (*CDC_SetBaudrate)(int rate) = nullptr;
    void (*SetRESET)() = nullptr;
    int (*CDC_Read)(u8* buffer, u32 length) = nullptr;
    int (*CDC_Write)(const u8* bytes, u32 length) = nullptr;
    void (*SetTCK)() = nullptr;
    void (*ClrTMS)() = nullptr;
    void (*SetTMS)() = nullptr;
    void (*Close)() = nullptr;
    int (*TIF_Select)(int interface) = nullptr;
    void (*SetSpeed)(u32 kHz) = nullptr;
    int (*CORESIGHT_Configure)(const char* configuration) = nullptr;
    int (*CORESIGHT_ReadAPDPReg)(u8 regIndex, u8 accessPort, u32* value) = nullptr;
    int (*CORESIGHT_WriteAPDPReg)(u8 regIndex, u8 accessPort, u32 value) = nullptr;
    int (*ExecCommand)(const char* command, char* errorText, int errorTextSize) = nullptr;
    int (*ReadMem)(u32 address, u32 count, void* buffer) = nullptr;
    int (*WriteMem)(u32 address, u32 count, const void* bytes) = nullptr;
    int (*Reset)() = nullptr;
    int (*Connect)() = nullptr;
    int (*Halt)() = nullptr;
    int (*IsHalted)() = nullptr;
    int (*Step)() = nullptr;
    void (*Go)() = nullptr;
    int (*ClrBPEx)(u32 breakPoint) = nullptr;
    void (*SetResetDelay)(int delay) = nullptr;

    // From the library's function table.
    int (*SetPinModes)(u32* modes, u32* results) = nullptr;                   // index 2
    int (*AccessBatch)(JLinkAccessEntry* entries, int count) = nullptr;      // index 24
    int (*UartSetBaudrate)(u32 rate, u32 reserved) = nullptr;                // index 52
    int (*UartWrite)(const u8* bytes, u32 length) = nullptr;                 // index 53
    int (*UartRead)(u8* buffer, u32 length, u32 reserved) = nullptr;         // index 54
    void (*UartClose)() = nullptr;                                           // index 55
};

// The binding of the probe library: one object for the process. Links and
// listings hold it as users, and the library stays loaded while any is left.
class JLinkDll {
public:
    explicit JLinkDll(std::string fileName);
    JLinkDll(const JLinkDll&) = delete;
    JLinkDll& operator=(const JLinkDll&) = delete;

    // Loads from the running program's folder, else through the system search.
    virtual void Load();
    virtual void Unload();
    virtual ~JLinkDll();
    virtual bool IsLoaded() const { return loaded_; }
    // Chooses the probe's own UART functions when it has them, else the CDC ones.
    virtual void UART_Init();
    virtual bool UART_SetBaudrate(u32 rate);
    virtual int UART_Write(const u8* bytes, u32 length);
    virtual int UART_Read(u8* buffer, u32 length);
    virtual void UART_Close();

    void AddUser();
    void RemoveUser();
    u32 GetUserCount() const { return users_; }

    // The library drives one probe connection for the whole process.
    const void* GetConnectionOwner() const { return connectionOwner_; }
    void SetConnectionOwner(const void* owner) { connectionOwner_ = owner; }

    const std::string& GetFileName() const { return fileName_; }
    const JLinkFunctions& Functions() const { return functions_; }

private:
    bool BindAll();

    JLinkFunctions functions_;
    std::string fileName_;
    void* handle_ = nullptr;
    bool loaded_ = false;
    bool uartThroughTable_ = false;
    u32 users_ = 0;
    const void* connectionOwner_ = nullptr;
};

JLinkDll& GetJLinkDll();
