#include "link/EmuDef.h"

#include <cstdio>
#include <vector>

#include "base/QmxResult.h"
#include "base/Shims.h"
#include "base/Variant.h"
#include "link/CpuMem.h"
#include "link/EmuInfo.h"
#include "link/LibraryPath.h"

namespace {

EmuDefData s_EmuDefData;
std::string s_currentPath;

constexpr char kVeskaLiteFile[] = "TOLVURIN_VESKALITE.s";
constexpr char kObmFile[] = "TOLVURIN_VeskaOBM.s";

EmuDefData VeskaLiteDef()
{
    EmuDefData d;
    d.monitor = {0xFFF80000, 0x80000};
    d.base = {0xFFFE8000, 0x18000};
    d.emulation = {0xFFFA0000, 0x48000};
    d.flashTool = {0xFFF88000, 0x18000};
    d.commMonitor = {0xFFF80000, 0x8000};
    d.selectId = {0x100000, 64};
    d.emulatorId = 0x564B4CFF;
    d.monitorFile = kVeskaLiteFile;
    return d;
}

EmuDefData VeskaDef()
{
    EmuDefData d;
    d.monitor = {0xFFF68000, 0x98000};
    d.base = {0xFFFE8000, 0x18000};
    d.emulation = {0xFFF88000, 0x60000};
    d.flashTool = {0xFFF68000, 0x20000};
    d.commMonitor = {0, 0};
    d.selectId = {0x100000, 64};
    d.emulatorId = 0x564BFFFF;
    d.monitorFile = "TOLVURIN_Veska.s";
    return d;
}

// A relative path from the library directory, written with this platform's separator.
std::string Relative(std::initializer_list<const char*> parts)
{
    std::string path;
    for (const char* part : parts) {
        if (!path.empty()) {
            path += qmx::kPathSeparator;
        }
        path += part;
    }
    return path;
}

// The on-board variant's monitor program: beside the library, else in the
// device tree above it, else the plain name. The macOS and Windows builds
// look in the customised device tree first and not beside the library.
std::string ObmMonitorFile()
{
#if defined(__APPLE__) || defined(_WIN32)
    std::vector<std::string> candidates{
        Relative({"..", "..", "..", "..", "..", "Device_Custom", "ORV", "MCU", "VeskaL", kObmFile})};
#else
    std::vector<std::string> candidates{kObmFile};
#endif
    candidates.push_back(Relative({"..", "..", "..", "..", "..", "Device", "ORV", "MCU", "VeskaL", kObmFile}));
    for (const std::string& candidate : candidates) {
        if (existMonpFile(candidate)) {
            return candidate;
        }
    }
    return kObmFile;
}

}  // namespace

uint32_t SetEmuDefData()
{
    const uint16_t type = CachedEmulatorType();
    if (type == emu::kVeska) {
        s_EmuDefData = VeskaDef();
        return qmx::kOk;
    }
    if (type != emu::kVeskaLite) {
        // The older emulators of the first-version library.
        if constexpr (qmx::kFirstVersion) {
            if (type == emu::kNoxa || type == emu::kDurra) {
                s_EmuDefData = EmuDefData{};
                s_EmuDefData.emulatorId = type == emu::kNoxa ? 0x4E4F58FF : 0x445552FF;
            } else if (type == emu::kQub) {
                s_EmuDefData = EmuDefData{{}, {}, {}, {}, {}, {}, 0, ""};
            }
        }
        return qmx::kOk;
    }
    s_EmuDefData = VeskaLiteDef();
    uint8_t variant = 0;
    if (uint32_t r = DO_CPUR(kObmProbeAddress, kEAccessByte, 1, &variant)) {
        return r;
    }
    if (variant == kObmVariant) {
        s_EmuDefData.monitorFile = ObmMonitorFile();
    }
    return qmx::kOk;
}

const EmuDefData& GetEmuDefData() { return s_EmuDefData; }

void InitCurrentPath() { s_currentPath = OwnLibraryDirectory(); }

const std::string& GetCurrentPath() { return s_currentPath; }

void SetCurrentPath(const std::string& directory) { s_currentPath = directory; }

bool existMonpFile(const std::string& name)
{
    return !s_currentPath.empty() && SupportFileExists(s_currentPath + name);
}

bool GetTolvurinFilename(char* path, size_t size)
{
    // A cut path would name another file, and outside the library's folder
    // there is no monitor program to take.
    const std::string full = s_currentPath + s_EmuDefData.monitorFile;
    if (size == 0) {
        return false;
    }
    if (s_currentPath.empty() || full.size() >= size) {
        path[0] = '\0';
        return false;
    }
    strcpy_s(path, size, full.c_str());
    return true;
}
