/*
 * Runs a loader in target RAM that erases, programs and reads external flash, steered from the
 * host through a command block at the start of that RAM. SetupLibraryWithLoader halts the core,
 * places the loader and the caller's flash library, starts the loader and initializes it;
 * UnsetLibraryWithLoader ends that session. In between, each Run function writes parameters and a
 * command word, and a wait polls the busy byte and compares the loader's return value with an
 * expected one. Programming is split into filling a buffer, starting the command and checking its
 * end. The shared state is that single command block and the device's loaderLoaded flag, so one
 * command must finish before the next starts.
 */
#include "families/swd/ExternalMemory.h"

#include <array>
#include <iterator>

#include "api/DeviceInfo.h"
#include "api/MemoryInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"
#include "families/swd/BootSWD_A.h"
#include "families/swd/SwdDeviceTable.h"
#include "families/swd/UtilitySWD_A.h"
#include "image/HexBuffer.h"

namespace {

struct Layout {
    u32 address;
    u32 size;
};

// One device's RAM plan and external address windows. From ramBase upwards lie the command block,
// two data buffers of dataBufferSize each, the stack, then the loader area on an aligned address
// and the library right behind it. StackTop, LoaderAddress and GetDataBufferAddress all derive
// from these sizes, so changing one moves everything above it.
struct ExternalMemoryDevice {
    u32 deviceId;
    u32 ramBase;
    const char* loaderFile;
    u32 loaderAreaSize;
    u32 dataBufferSize;
    u32 stackSize;
    // Address ranges reported as memory areas. A window of 0x18000000 bytes at 0x68000000, for
    // example, ends at 0x7FFFFFFF.
    std::vector<Layout> windows;
};

// Puts the part number above the low 12 bits, which the designer bits fill, so part 0x0160 gives
// 0x00160000 before those bits are merged in.
constexpr u32 Id(u32 part) { return (part << 12) | SWD_DESIGNER_BITS; }

const ExternalMemoryDevice externalMemoryDevices[] = {
    {Id(0x0160), 0x20000000, "exflash_loader_cm4.hex", 0x1000, 0x1000, 0x180, {{0x60000000, 0x04000000}}},
    {Id(0x0130), 0x20000000, "exflash_loader_cm4.hex", 0x1000, 0x1000, 0x180, {{0x60000000, 0x04000000}}},
    {Id(0x0150), 0x20000000, "exflash_loader_cm4.hex", 0x1000, 0x1000, 0x180, {{0x60000000, 0x04000000}}},
    {Id(0x0310), 0x20000000, "exflash_loader_cm33.hex", 0x1000, 0x1000, 0x180,
     {{0x60000000, 0x04000000}, {0x68000000, 0x18000000}}},
    {Id(0x0360), 0x20000000, "exflash_loader_cm33.hex", 0x1000, 0x1000, 0x180,
     {{0x60000000, 0x04000000}, {0x68000000, 0x18000000}}},
};

constexpr u32 LOADER_ALIGNMENT = 0x1000;
constexpr u32 COMMAND_TIMEOUT_MS = 5000;
// Ten times the ordinary limit, for the erase of the whole chip; a sector erase takes its limit
// from the caller.
constexpr u32 ERASE_CHIP_TIMEOUT_MS = 50000;
// Bit 24 of xPSR, the Thumb state bit. Cortex-M cores execute only Thumb code and fault if it is
// clear when they resume.
constexpr u32 XPSR_THUMB = 0x01000000;

// The first matching entry wins; a null result is how the callers recognise a device without
// external memory.
const ExternalMemoryDevice* Find(u32 id)
{
    for (const ExternalMemoryDevice& e : externalMemoryDevices) {
        if (SwdIdMatches(id, e.deviceId)) return &e;
    }
    return nullptr;
}

const ExternalMemoryDevice* Find(const FlashSession& session)
{
    return Find(UtilitySWD_A::DeviceId(session));
}

// Initial stack pointer, just past the stack area, since the stack grows downwards. With base
// 0x20000000, 0x100 for the command block, two buffers of 0x1000 and a stack of 0x180, this is
// 0x20002280. A stack deeper than stackSize would run into the second data buffer.
u32 StackTop(const ExternalMemoryDevice& e)
{
    return e.ramBase + ExternalMemory::COMMAND_BLOCK_SIZE + 2 * e.dataBufferSize + e.stackSize;
}

// Rounds the stack top up to the next multiple of LOADER_ALIGNMENT, leaving an aligned value as it
// is: 0x20002280 becomes 0x20003000.
u32 LoaderAddress(const ExternalMemoryDevice& e)
{
    return (StackTop(e) + LOADER_ALIGNMENT - 1) / LOADER_ALIGNMENT * LOADER_ALIGNMENT;
}

const char* CommandName(u8 code)
{
    switch (code) {
    case ExternalMemory::CMD_INITIALIZE: return "T_Flash_Initialize";
    case ExternalMemory::CMD_ERASE_SECTOR: return "T_Flash_EraseSector";
    case ExternalMemory::CMD_ERASE_CHIP: return "T_Flash_EraseChip";
    case ExternalMemory::CMD_PROGRAM_DATA: return "T_Flash_ProgramData";
    case ExternalMemory::CMD_UNINITIALIZE: return "T_Flash_Uninitialize";
    default: return "T_Flash_ReadData";
    }
}

u32 CommandFailure(u8 code)
{
    switch (code) {
    case ExternalMemory::CMD_INITIALIZE:
    case ExternalMemory::CMD_UNINITIALIZE: return qvlerr::TOOL_INITIALIZE;
    case ExternalMemory::CMD_ERASE_SECTOR:
    case ExternalMemory::CMD_ERASE_CHIP: return qvlerr::DEVICE_ERASE;
    case ExternalMemory::CMD_PROGRAM_DATA: return qvlerr::DEVICE_WRITE;
    default: return qvlerr::DEVICE_READ;
    }
}

// Starts a command without waiting for it. The caller must follow with WaitCommand before the
// block is used again.
u32 StartCommand(const FlashSession& session, const ExternalMemoryDevice& e, u8 code, u32 p1, u32 p2, u32 p3)
{
    // The fourth parameter word stays zero. The 16 bytes cover offsets 4 to 19 and so end just
    // before the return value at offset 20.
    u8 parameters[16] = {};
    DwordToByteLE(parameters, p1);
    DwordToByteLE(parameters + 4, p2);
    DwordToByteLE(parameters + 8, p3);
    const u32 result = BootSWD_A::CpuMemWrite(session, e.ramBase + 4, parameters, sizeof parameters);
    if (result != 0) return result;
    // Written last, because this word hands the block to the loader and the parameters must
    // already be in place. The low byte 1 marks it busy and the next byte is the code, so
    // CMD_PROGRAM_DATA gives 0x0401.
    return BootSWD_A::CpuMemWriteU32(session, e.ramBase, u32{code} * 256 + 1);
}

// Polls until the loader cleared the busy byte and its return value could be
// read; a failed read counts as not done yet.
u32 WaitCommand(const FlashSession& session, const ExternalMemoryDevice& e, u8 code, u32 expected, u32 timeoutMs)
{
    const u64 start = SteadyClockMs();
    for (;;) {
        u8 busy = 1;
        u32 value = 0;
        // The return value is read only after the busy byte is 0, as it is not final before that.
        // Because failed reads just repeat the loop, a lost connection ends as TIMEOUT and not
        // with the link's own code.
        if (BootSWD_A::CpuMemReadU8(session, e.ramBase, &busy) == 0 && busy == 0 &&
            BootSWD_A::CpuMemReadU32(session, e.ramBase + ExternalMemory::BLOCK_RETURN_VALUE, &value) == 0) {
            if (value == expected) return SetResult(0);
            return SetResult(CommandFailure(code),
                             string_Format("%s returned error code: %08X", CommandName(code), value));
        }
        // Checked after the poll, so the block is looked at at least once even with a timeout of
        // 0.
        if (SteadyClockMs() - start > timeoutMs) return SetResult(qvlerr::TIMEOUT);
    }
}

u32 RunCommand(const FlashSession& session, u8 code, u32 p1, u32 p2, u32 p3, u32 expected, u32 timeoutMs)
{
    const ExternalMemoryDevice* e = Find(session);
    if (e == nullptr) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    const u32 result = StartCommand(session, *e, code, p1, p2, p3);
    if (result != 0) return result;
    return WaitCommand(session, *e, code, expected, timeoutMs);
}

// The image's bytes from first to last (first <= last). A span longer than `room` is refused
// before anything is sized by it: the addresses come from a file, and a few
// bytes far apart would otherwise ask for gigabytes.
u32 ReadSpan(const HexBuffer& image, u32 first, u32 last, u64 room, const std::string& detail,
             std::vector<u8>& out)
{
    // Computed in 64 bits because the span 0 to 0xFFFFFFFF holds 0x100000000 bytes, which would
    // wrap to 0 in 32 bits and pass the check below.
    const u64 length = u64{last} - first + 1;
    if (length > room) return SetResult(qvlerr::INVALID_SIZE, detail);
    out.resize(length);
    return image.GetData(first, static_cast<u32>(length), out.data(), 0);
}

}  // namespace

bool ExternalMemory::IsUsedLoaderSetting(u32 deviceId)
{
    return Find(deviceId) != nullptr;
}

bool ExternalMemory::CreateValidExternalMemoryAreas(u32 deviceId, u32 protocolCode,
                                                    std::vector<tag_QVL_MemoryAreaInfo>& areas)
{
    const ExternalMemoryDevice* e = Find(deviceId);
    if (e == nullptr) return false;
    // Cleared only once the device is known, which keeps the caller's list unchanged on a false
    // return.
    areas.clear();
    for (const Layout& window : e->windows) {
        tag_QVL_MemoryAreaInfo area = MemoryInfo::CreateMemoryArea(AREA_EXTERNAL_FLASH, protocolCode);
        area.start = window.address;
        area.size = window.size;
        area.writeUnit = area.eraseUnit = area.checksumUnit = area.readUnit = 1;
        area.attribute = 0;
        areas.push_back(area);
    }
    return true;
}

u32 ExternalMemory::GetDataBufferSize(const FlashSession& session)
{
    const ExternalMemoryDevice* e = Find(session);
    return e != nullptr ? e->dataBufferSize : 0;
}

// The two buffers lie back to back behind the command block: with base 0x20000000 and 0x1000 bytes
// each, at 0x20000100 and 0x20001100. One can therefore be filled while the loader programs from
// the other.
u32 ExternalMemory::GetDataBufferAddress(const FlashSession& session, bool first)
{
    const ExternalMemoryDevice* e = Find(session);
    if (e == nullptr) return 0;
    return e->ramBase + COMMAND_BLOCK_SIZE + (first ? 0 : e->dataBufferSize);
}

u32 ExternalMemory::GetCommandBlockAddress(const FlashSession& session)
{
    const ExternalMemoryDevice* e = Find(session);
    return e != nullptr ? e->ramBase : 0;
}

u32 ExternalMemory::LoadLoaderData(const FlashSession& session, const std::string& loaderFile, std::vector<u8>& out,
                                   u64 room)
{
    const std::string path = CombinePath(
        {session.settings->executableDirectory, "Resources", "ExternalMemory", "LYX", "Loader", loaderFile});
    HexBuffer image;
    const u32 result = image.LoadFile(path, 0, 0);
    if (result != 0) return result;
    // The range takes in the whole address space, so the result runs from the file's lowest to its
    // highest byte. These addresses only delimit the data; SetupLibraryWithLoader chooses where it
    // goes in RAM.
    const AddressRange data = image.GetDataRange(0, 0xFFFFFFFF);
    if (data.IsEmpty()) return SetResult(qvlerr::INVALID_SIZE, loaderFile);
    return ReadSpan(image, data.GetStartAddress(), data.GetEndAddress(), room, loaderFile, out);
}

u32 ExternalMemory::LoadLibraryData(const ExternalLoaderConfiguration& configuration, std::vector<u8>& out, u64 room)
{
    HexBuffer image;
    u32 first = 0;
    u32 length = 0;
    const u32 result = LoadLibraryImage(configuration, image, first, length);
    if (result != 0) return result;
    // The length is at least 2 here, so length - 1 cannot wrap, and the sum gives back the last
    // address found in the file.
    return ReadSpan(image, first, first + (length - 1), room, configuration.GetFileName(), out);
}

u32 ExternalMemory::LoadLibraryImage(const ExternalLoaderConfiguration& configuration, HexBuffer& image, u32& first,
                                     u32& length)
{
    if (!configuration.IsLoaded()) return SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    const ExternalLoaderConfigurationParameter& p = configuration.GetParameter();
    const u32 result = image.LoadFile(configuration.GetFileName(), 0, 0);
    if (result != 0) return result;
    const AddressRange data = image.GetDataRange(0, 0xFFFFFFFF);
    const u32 last = data.IsEmpty() ? 0 : data.GetEndAddress();
    // The comparison with last comes before the subtraction, which therefore cannot go below zero.
    // The library runs from libraryAddress to the file's last byte, and data below that address is
    // left out: address 0x1000 with last byte 0x17FF gives 0x800 bytes.
    if (data.IsEmpty() || p.libraryAddress >= last || u64{last} - p.libraryAddress + 1 > p.libraryMaxSize) {
        return SetResult(qvlerr::INVALID_SIZE, configuration.GetFileName());
    }
    // No larger than the largest library size, the length fits 32 bits.
    first = p.libraryAddress;
    length = last - p.libraryAddress + 1;
    return 0;
}

u32 ExternalMemory::SetupLibraryWithLoader(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    // An already running loader is kept, so repeated calls cost nothing and do not initialize
    // again.
    if (device.loaderLoaded) return 0;
    const ExternalMemoryDevice* e = Find(session);
    if (e == nullptr) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    u32 result = BootSWD_A::HaltCpu(session);
    if (result != 0) return result;
    // Both must fit the space planned for them: the loader its area, the
    // library the device's RAM behind it.
    const u32 loaderAddress = LoaderAddress(*e);
    const u32 libraryAddress = loaderAddress + e->loaderAreaSize;
    const FlashLibraryDeviceParameter* ram = FindFlashLibraryDevice(UtilitySWD_A::DeviceId(session));
    const u64 ramEnd = ram != nullptr ? u64{ram->cmdBuffAddr} + ram->ramSize : 0;
    // Room is 0 when the device has no RAM entry or its RAM ends at or before the library address;
    // LoadLibraryData then refuses every library.
    const u64 libraryRoom = ramEnd > libraryAddress ? ramEnd - libraryAddress : 0;
    std::vector<u8> loader;
    std::vector<u8> library;
    // Both files are read and checked before the first write to target RAM, so a missing or
    // oversized file leaves that RAM as it was.
    result = LoadLoaderData(session, e->loaderFile, loader, e->loaderAreaSize);
    if (result == 0) result = LoadLibraryData(device.externalLoader, library, libraryRoom);
    if (result != 0) return result;
    result = BootSWD_A::CpuMemWrite(session, loaderAddress, loader.data(), static_cast<u32>(loader.size()));
    if (result == 0) {
        result = BootSWD_A::CpuMemWrite(session, libraryAddress, library.data(), static_cast<u32>(library.size()));
    }
    if (result != 0) return result;
    // Indexed by core register selector: R0 passes the library address and R1 the command block,
    // 13 is the stack pointer, 15 the program counter and 16 xPSR. The remaining registers are set
    // to zero.
    std::array<u32, 17> registers = {};
    registers[0] = libraryAddress;
    registers[1] = e->ramBase;
    registers[13] = StackTop(*e);
    registers[15] = loaderAddress;
    registers[16] = XPSR_THUMB;
    for (u32 index = 0; index < registers.size(); ++index) {
        result = BootSWD_A::CpuRegWrite(session, index, registers[index]);
        if (result != 0) return result;
    }
    // Cleared while the core is still halted, so the loader does not start with leftover RAM
    // content that looks like a busy command.
    const std::array<u8, COMMAND_BLOCK_SIZE> idle = {};
    result = BootSWD_A::CpuMemWrite(session, e->ramBase, idle.data(), idle.size());
    if (result == 0) result = BootSWD_A::RunCPU(session);
    if (result == 0) result = RunInitialize(session, 0);
    if (result != 0) return result;
    // Set only after the initialize command succeeded. After an earlier failure the next call
    // repeats the whole setup, and UnsetLibraryWithLoader has nothing to end.
    device.loaderLoaded = true;
    return 0;
}

u32 ExternalMemory::UnsetLibraryWithLoader(const FlashSession& session, u32 result)
{
    DeviceInfo& device = *session.device;
    if (!device.loaderLoaded) return result;
    // Reset before the command runs, so a failing uninitialize is not tried again and the next
    // setup loads everything anew.
    device.loaderLoaded = false;
    if (result == 0) return RunUninitialize(session, 0);
    // After an earlier failure the loader is still uninitialized, but the outcome is dropped and
    // the caller's result returned; this object stays in scope until then.
    ResultRecordingOff off;
    RunUninitialize(session, 0);
    return result;
}

u32 ExternalMemory::RunInitialize(const FlashSession& session, u32 word)
{
    return RunCommand(session, CMD_INITIALIZE, word, 0, 0, 0, COMMAND_TIMEOUT_MS);
}

u32 ExternalMemory::RunUninitialize(const FlashSession& session, u32 word)
{
    return RunCommand(session, CMD_UNINITIALIZE, word, 0, 0, 0, COMMAND_TIMEOUT_MS);
}

u32 ExternalMemory::RunEraseChip(const FlashSession& session)
{
    return RunCommand(session, CMD_ERASE_CHIP, 0, 0, 0, 0, ERASE_CHIP_TIMEOUT_MS);
}

u32 ExternalMemory::RunEraseSector(const FlashSession& session, u32 address, u32 expected, u32 timeoutMs)
{
    return RunCommand(session, CMD_ERASE_SECTOR, address, 0, 0, expected, timeoutMs);
}

// First of three programming steps: fill a buffer, start with RunProgramData using the same
// `first` and length, then call CheckStatusProgramData. It touches only the data buffer, not the
// command block, so it may run while the loader programs from the other buffer.
u32 ExternalMemory::SetupProgramData(const FlashSession& session, u32 length, const u8* bytes, bool first)
{
    const ExternalMemoryDevice* e = Find(session);
    if (e == nullptr) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    if (length > e->dataBufferSize) return SetResult(qvlerr::INVALID_SIZE);
    return BootSWD_A::CpuMemWrite(session, GetDataBufferAddress(session, first), bytes, length);
}

// Returns as soon as the command is started. The length must be one that SetupProgramData
// accepted, as it goes to the loader unchanged.
u32 ExternalMemory::RunProgramData(const FlashSession& session, u32 address, u32 length, bool first)
{
    const ExternalMemoryDevice* e = Find(session);
    if (e == nullptr) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    return StartCommand(session, *e, CMD_PROGRAM_DATA, address, GetDataBufferAddress(session, first), length);
}

u32 ExternalMemory::CheckStatusProgramData(const FlashSession& session, u32 expected, u32 timeoutMs)
{
    const ExternalMemoryDevice* e = Find(session);
    if (e == nullptr) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    return WaitCommand(session, *e, CMD_PROGRAM_DATA, expected, timeoutMs);
}

u32 ExternalMemory::RunReadData(const FlashSession& session, u32 address, u8* out, u32 length, bool first)
{
    const ExternalMemoryDevice* e = Find(session);
    if (e == nullptr) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    if (length > e->dataBufferSize) return SetResult(qvlerr::INVALID_SIZE);
    const u32 buffer = GetDataBufferAddress(session, first);
    u32 result = StartCommand(session, *e, CMD_READ_DATA, address, buffer, length);
    // For a read the loader must return the number of bytes, not 0, to count as successful. Only
    // then is the buffer copied to the host, so `out` stays untouched when the command fails.
    if (result == 0) result = WaitCommand(session, *e, CMD_READ_DATA, length, COMMAND_TIMEOUT_MS);
    if (result == 0) result = BootSWD_A::CpuMemRead(session, buffer, out, length);
    return result;
}
