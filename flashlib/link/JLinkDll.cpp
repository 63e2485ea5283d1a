/*
 * Binds the probe library at run time and shares it between users. AddUser loads it and the last
 * RemoveUser unloads it. Load first resolves the exported functions by name, then uses one of
 * them, GetpFunc, to fetch further ones by index. UART_Init must run after loading to choose
 * between the table's UART functions and the CDC ones; the other UART methods follow that choice.
 */
#include "link/JLinkDll.h"

#include <utility>

#include "api/core/Utility.h"
#include "link/SharedLibrary.h"

namespace {

#if defined(__APPLE__)
constexpr const char* JLINK_LIBRARY_FILE = "libjlinkarm.dylib";
#elif defined(_WIN32)
constexpr const char* JLINK_LIBRARY_FILE = "jlinkarm.dll";
#else
constexpr const char* JLINK_LIBRARY_FILE = "libjlinkarm.so";
#endif

// Capability of probes whose UART is served through the function table.
constexpr int CAPABILITY_UART = 75;

enum FunctionIndex : int {
    INDEX_PIN_MODES = 2,
    INDEX_ACCESS_BATCH = 24,
    INDEX_UART_SET_BAUDRATE = 52,
    INDEX_UART_WRITE = 53,
    INDEX_UART_READ = 54,
    INDEX_UART_CLOSE = 55
};

// Created while the flash library is loaded; closes the library at process end.
JLinkDll s_binding(JLINK_LIBRARY_FILE);

// The address is cast to whatever type the slot has, with no check. The signature declared in
// JLinkFunctions must therefore match the library's function.
template <class F>
void Assign(F& slot, void* address)
{
    slot = reinterpret_cast<F>(address);
}

}  // namespace

JLinkDll& GetJLinkDll()
{
    return s_binding;
}

JLinkDll::JLinkDll(std::string fileName) : fileName_(std::move(fileName)) {}

JLinkDll::~JLinkDll()
{
    // Inside a destructor this runs JLinkDll's own Unload, even if a derived class overrides it.
    Unload();
}

void JLinkDll::Load()
{
    // Makes repeated calls cheap: each AddUser calls Load, and only an unloaded binding does any
    // work.
    if (loaded_) return;
    // A library that an earlier Load found incomplete is let go before the
    // search starts again.
    Unload();
    handle_ = OpenSharedLibrary(GetCurrentExecutableDirectory() + fileName_);
    if (handle_ == nullptr) handle_ = OpenSharedLibrary(fileName_);
    if (handle_ == nullptr) return;
    // A library that lacks a function stays open with the functions it has,
    // but does not count as loaded.
    if (!BindAll()) return;
    loaded_ = true;
    JLinkFunctions& f = functions_;
    // GetpFunc can be called here because BindAll has found every named function. Table entries
    // may come back null without affecting loaded_, so callers have to test them before use.
    Assign(f.SetPinModes, f.GetpFunc(INDEX_PIN_MODES));
    Assign(f.AccessBatch, f.GetpFunc(INDEX_ACCESS_BATCH));
    Assign(f.UartSetBaudrate, f.GetpFunc(INDEX_UART_SET_BAUDRATE));
    Assign(f.UartWrite, f.GetpFunc(INDEX_UART_WRITE));
    Assign(f.UartRead, f.GetpFunc(INDEX_UART_READ));
    Assign(f.UartClose, f.GetpFunc(INDEX_UART_CLOSE));
}

bool JLinkDll::BindAll()
{
    bool all = true;
    auto bind = [&](auto& slot, const char* name) {
        void* address = FindSharedLibrarySymbol(handle_, name);
        Assign(slot, address);
        // A missing name does not end the binding; the remaining slots are still filled, and only
        // the returned flag tells of the gap.
        all = all && address != nullptr;
    };
    JLinkFunctions& f = functions_;
    bind(f.GetDLLVersion, "JLINKARM_GetDLLVersion");
    bind(f.EMU_GetList, "JLINKARM_EMU_GetList");
    bind(f.GetFirmwareString, "JLINKARM_GetFirmwareString");
    bind(f.EMU_GetProductName, "JLINKARM_EMU_GetProductName");
    bind(f.EMU_HasCapEx, "JLINKARM_EMU_HasCapEx");
    bind(f.EMU_SelectByUSBSN, "JLINK_EMU_SelectByUSBSN");
    bind(f.EMU_SelectByUSBNickname, "JLINK_EMU_SelectByUSBNickname");
    bind(f.GetSN, "JLINKARM_GetSN");
    bind(f.SelectIP, "JLINKARM_SelectIP");
    bind(f.Open, "JLINKARM_Open");
    bind(f.ClrRESET, "JLINKARM_ClrRESET");
    bind(f.GetpFunc, "JLINK_GetpFunc");
    bind(f.ClrTCK, "JLINKARM_ClrTCK");
    bind(f.CDC_SetBaudrate, "JLINKARM_CDC_SetBaudrate");
    bind(f.SetRESET, "JLINKARM_SetRESET");
    bind(f.CDC_Read, "JLINKARM_CDC_Read");
    bind(f.CDC_Write, "JLINKARM_CDC_Write");
    bind(f.SetTCK, "JLINKARM_SetTCK");
    bind(f.ClrTMS, "JLINKARM_ClrTMS");
    bind(f.SetTMS, "JLINKARM_SetTMS");
    bind(f.Close, "JLINKARM_Close");
    bind(f.TIF_Select, "JLINKARM_TIF_Select");
    bind(f.SetSpeed, "JLINKARM_SetSpeed");
    bind(f.CORESIGHT_Configure, "JLINKARM_CORESIGHT_Configure");
    bind(f.CORESIGHT_ReadAPDPReg, "JLINKARM_CORESIGHT_ReadAPDPReg");
    bind(f.CORESIGHT_WriteAPDPReg, "JLINKARM_CORESIGHT_WriteAPDPReg");
    bind(f.ExecCommand, "JLINKARM_ExecCommand");
    bind(f.ReadMem, "JLINKARM_ReadMem");
    bind(f.WriteMem, "JLINKARM_WriteMem");
    bind(f.Reset, "JLINKARM_Reset");
    bind(f.Connect, "JLINKARM_Connect");
    bind(f.Halt, "JLINKARM_Halt");
    bind(f.IsHalted, "JLINKARM_IsHalted");
    bind(f.Step, "JLINKARM_Step");
    bind(f.Go, "JLINKARM_Go");
    bind(f.ClrBPEx, "JLINKARM_ClrBPEx");
    bind(f.SetResetDelay, "JLINKARM_SetResetDelay");
    return all;
}

// Also runs with nothing open, as on the first Load, and handle_ is null then. Clearing
// uartThroughTable_ means UART_Init is needed again after a reload.
void JLinkDll::Unload()
{
    loaded_ = false;
    uartThroughTable_ = false;
    // No entry point may outlive the mapping it points into.
    functions_ = JLinkFunctions();
    CloseSharedLibrary(handle_);
    handle_ = nullptr;
}

// The user is counted even if loading fails, so each AddUser needs its RemoveUser. The next
// AddUser tries to load again.
void JLinkDll::AddUser()
{
    ++users_;
    Load();
}

void JLinkDll::RemoveUser()
{
    // Without this test a surplus call would wrap the unsigned count from 0 to its maximum, and
    // the library would not be unloaded.
    if (users_ == 0) return;
    if (--users_ == 0) Unload();
}

void JLinkDll::UART_Init()
{
    const JLinkFunctions& f = functions_;
    // All four table functions are required, so the two UART paths are never mixed. The capability
    // query comes last: non-null table slots imply that BindAll succeeded, so EMU_HasCapEx is
    // bound by then.
    uartThroughTable_ = f.UartSetBaudrate != nullptr && f.UartWrite != nullptr && f.UartRead != nullptr &&
                        f.UartClose != nullptr && f.EMU_HasCapEx(CAPABILITY_UART) != 0;
}

bool JLinkDll::UART_SetBaudrate(u32 rate)
{
    // The table's function answers nothing the link relies on.
    if (uartThroughTable_) {
        functions_.UartSetBaudrate(rate, 0);
        return true;
    }
    // Only a negative answer counts as failure on the CDC path.
    return functions_.CDC_SetBaudrate(static_cast<int>(rate)) >= 0;
}

int JLinkDll::UART_Write(const u8* bytes, u32 length)
{
    return uartThroughTable_ ? functions_.UartWrite(bytes, length) : functions_.CDC_Write(bytes, length);
}

int JLinkDll::UART_Read(u8* buffer, u32 length)
{
    return uartThroughTable_ ? functions_.UartRead(buffer, length, 0) : functions_.CDC_Read(buffer, length);
}

void JLinkDll::UART_Close()
{
    // The CDC path has nothing to close here.
    if (uartThroughTable_) functions_.UartClose();
}
