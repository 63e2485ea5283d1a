/*
 * Drives a vendor's probe library through five functions looked up by name. Unless a path is
 * given, construction finds the library through a list file, located by the JSON support file or
 * else taken from the base directory. After loading, getDllProcAddresses fills the function
 * pointers, and the connect, read, write and disconnect methods test the ones they need before
 * calling. Each of those calls lends the library a fresh text area, from which err is filled.
 */
#include "core/ThirdPartyTessaroTrustZone.h"

#include <array>
#include <filesystem>
#include <fstream>

#include "core/CoreConstants.h"
#include "core/Utility.h"
#include "core/VendorProbeList.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

using Code = HALOAPI_ERROR_CODE;

namespace {

constexpr int SWD_BOOT_INTERFACE = 1;
constexpr unsigned int SWD_SETTLE_MS = 200;

using ErrorArea = std::array<char, ThirdPartyTessaroTrustZone::ERROR_AREA_SIZE>;

// The library's text, bounded by its area whether or not it ended it.
std::string areaText(ErrorArea& area)
{
    // A library that fills all 512 bytes loses the last one to the terminator, leaving 511
    // characters. Callers zero the area first, so one the library never touched gives an empty
    // text.
    area.back() = '\0';
    return std::string(area.data());
}

}  // namespace

ThirdPartyTessaroTrustZone::ThirdPartyTessaroTrustZone()
{
    setDefaultDllFilePath();
}

ThirdPartyTessaroTrustZone::ThirdPartyTessaroTrustZone(const std::string& dllPath, HALO_LANGUAGE language,
                                                       const std::string& baseDirectory)
    : PartnerTessaroTrustZone(dllPath, language, baseDirectory)
{
    // A path given by the caller wins: the list is not read then, and the emulator description
    // stays empty.
    if (dllPath.empty()) setDefaultDllFilePath();
}

// May find nothing, and says so to nobody: without a usable list entry the library path keeps its
// earlier value, and an empty one makes loadDll fail later.
void ThirdPartyTessaroTrustZone::setDefaultDllFilePath()
{
    std::string directory;
    std::string file;
    std::string listFile;
    if (getDependencyFilePathForThisPlatform(JsonSupportType::DependencyName::PARTNER, getBaseDirectory(),
                                             directory, file)) {
        listFile = directory + file;
        // Set once the support file has led to a list, before that list is opened, so it does not
        // tell whether an entry was found.
        setIsJsonSupportFileSelected(true);
    } else {
        listFile = getBaseDirectory() + DLL_NAME_TEXT_FILE;
    }
    std::string dllName;
    std::string pathName;
    if (!getPartnerProbeInformation(listFile, "", dllName, pathName, description_) || dllName.empty()) return;
    // An entry without a path is looked for in the base directory. Nothing is put between the
    // parts here: "/opt/tool/" and "libprobe.so" give "/opt/tool/libprobe.so".
    std::string path = (pathName.empty() ? getBaseDirectory() : pathName) + dllName;
    Utility::fixPath(path);
    setDllPath(path);
}

bool ThirdPartyTessaroTrustZone::getPartnerProbeInformation(const std::string& listFile, const std::string& id,
                                                            std::string& dllName, std::string& pathName,
                                                            std::string& description)
{
    std::error_code ec;
    // The error_code form reports a file system problem as false instead of throwing, and a
    // directory or absent file is turned away too.
    if (!std::filesystem::is_regular_file(listFile, ec)) return false;
    std::ifstream in(listFile, std::ios::binary);
    // The entry starts from the caller's strings and is copied back only after the reader
    // succeeds.
    VendorProbeEntry entry{dllName, pathName, description};
    if (!in || !readVendorProbeEntry(in, id, entry)) return false;
    dllName = entry.dllName;
    pathName = entry.pathName;
    description = entry.description;
    return true;
}

void ThirdPartyTessaroTrustZone::getDllProcAddresses()
{
    void* library = getDllHandle();
    // The casts check nothing, so the function types declared in the class have to match the
    // library's real signatures. The lookups use the handle that loadDll stored.
    connectBootForLYX_ = reinterpret_cast<ConnectBoot*>(Utility::getDllFuncAddress(library, "connectBootForLYX"));
    disconnectBootForLYX_ =
        reinterpret_cast<DisconnectBoot*>(Utility::getDllFuncAddress(library, "disconnectBootForLYX"));
    readDataBoot_ = reinterpret_cast<ReadBoot*>(Utility::getDllFuncAddress(library, "readDataBoot"));
    writeDataBoot_ = reinterpret_cast<WriteBoot*>(Utility::getDllFuncAddress(library, "writeDataBoot"));
    selectBootInterface_ =
        reinterpret_cast<SelectInterface*>(Utility::getDllFuncAddress(library, "selectBootInterface"));
}

bool ThirdPartyTessaroTrustZone::startConnectionSetup(HALO_EMULATOR emulator, const std::string& port,
                                                      int supplyVoltage, int speed, std::string& err)
{
    ErrorArea area{};
    if (emulator != HALO_EMULATOR::THIRD_PARTY) return reportError(Code::EMULATOR_NOT_SUPPORTED, err);
    const bool swd = getSelectedBootMode() == HALO_BOOT_MODE::SWD;
    // The interface selector is required only in SWD mode; a library without it can still connect
    // in the other modes.
    if (!bound(err, connectBootForLYX_) || (swd && !bound(err, selectBootInterface_))) return false;
    // The interface is chosen before the connect call, which has no parameter for it.
    if (swd) selectBootInterface_(SWD_BOOT_INTERFACE);
    const int result = connectBootForLYX_(port.c_str(), supplyVoltage, speed, area.data());
    // The library's text replaces err on success as well, so the result and not err tells whether
    // the connect worked.
    err = areaText(area);
    // The library may hold the probe even after a failed connect; the
    // disconnect releases it.
    setConnected(true);
    // The pause follows only a successful SWD connect, so a failure returns without the 200 ms
    // delay.
    if (swd && result == 0) sleepInMs(SWD_SETTLE_MS);
    return result == 0;
}

bool ThirdPartyTessaroTrustZone::disconnectDevice(std::string& err)
{
    ErrorArea area{};
    if (!bound(err, disconnectBootForLYX_)) return false;
    const int result = disconnectBootForLYX_(area.data());
    err = areaText(area);
    return result == 0;
}

// A negative result means failure, whether it is the library's own code or the -1 for an unbound
// function, so callers should test for below zero. Zero and positive results pass through with err
// untouched.
int ThirdPartyTessaroTrustZone::readData(std::uint8_t* buffer, unsigned int length, std::string& err)
{
    ErrorArea area{};
    if (!bound(err, readDataBoot_)) return -1;
    const int result = readDataBoot_(buffer, length, area.data());
    if (result < 0) err = areaText(area);
    return result;
}

int ThirdPartyTessaroTrustZone::writeData(const std::uint8_t* buffer, unsigned int length, std::string& err)
{
    ErrorArea area{};
    if (!bound(err, writeDataBoot_)) return -1;
    const int result = writeDataBoot_(buffer, length, area.data());
    // As with reading, the text is taken over only on failure, so a successful write does not wipe
    // an earlier message.
    if (result < 0) err = areaText(area);
    return result;
}

ITessaroTrustZone* createThirdPartyTrustZoneObject(std::string dllPath, HALO_LANGUAGE language,
                                                   const std::string& baseDirectory)
{
    // Only when all three arguments hold their defaults is the plain constructor used. An empty
    // path with another language or a base directory still reaches the list lookup, through the
    // other constructor.
    if (dllPath.empty() && language == HALO_LANGUAGE::ENGLISH && baseDirectory.empty()) {
        return new ThirdPartyTessaroTrustZone();
    }
    return new ThirdPartyTessaroTrustZone(dllPath, language, baseDirectory);
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
