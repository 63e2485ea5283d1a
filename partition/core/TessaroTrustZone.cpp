/*
 * Checks the rules around each trust-zone request and leaves the exchanges with the device to
 * hooks that a back end implements. A state change first reads the present state from the device,
 * weighs it against the target and sends the command only if the rules allow it. The behaviour
 * object in tzType_ says what the device group permits, so setTzType has to run before the state,
 * level and boundary calls. Methods answer true or false and pass their message through err. The
 * library path must be known before initialize, which loads the library and then binds its
 * functions.
 */
#include "core/TessaroTrustZone.h"

#include "core/IPal.h"
#include "core/JsonSupportFileParser.h"
#include "core/LatestJsonSupportFileFinder.h"
#include "core/TzTypeBehaviorFactory.h"
#include "core/Utility.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {

// The bytes holding the master-CPU bit of a two-core device.
constexpr std::uint32_t MASTER_CPU_AREA_START = 0x02C9F040;
// The end address is inclusive, as the read and write hooks expect, so the area spans 0x4F - 0x40
// + 1 = 16 bytes.
constexpr std::uint32_t MASTER_CPU_AREA_END = 0x02C9F04F;
// Counted from the start address, index 12 is the byte at 0x02C9F04C; its bit 0 is the one tested
// and flipped.
constexpr std::size_t MASTER_CPU_BYTE = 12;

}  // namespace

// The path stays empty here, and loadDll refuses an empty path, so setDllPath has to supply one
// before initialize.
TessaroTrustZone::TessaroTrustZone() : TessaroTrustZone(std::string{}, HALO_LANGUAGE::ENGLISH) {}

TessaroTrustZone::TessaroTrustZone(const std::string& dllPath, HALO_LANGUAGE language)
    : dllPath_(dllPath), language_(language), baseDirectory_(IPal::get()->CurrentExecutableDirectory())
{
}

TessaroTrustZone::~TessaroTrustZone() = default;

// The fixed false result lets a failed check fill err and leave its method in one return
// statement. The language is read at each call, so setLanguage affects the next message.
bool TessaroTrustZone::reportError(HALOAPI_ERROR_CODE code, std::string& err)
{
    err = errorHandler_.getErrorMessage(code, language_);
    return false;
}

bool TessaroTrustZone::reportSuccess(std::string& err)
{
    err = errorHandler_.getErrorMessage(HALOAPI_ERROR_CODE::SUCCESS, language_);
    return true;
}

// Methods that dereference tzType_ call this first, since the pointer is null until setTzType runs
// and again after clearTzType. On success err is left as it was.
bool TessaroTrustZone::requireTzType(std::string& err)
{
    return tzType_ ? true : reportError(HALOAPI_ERROR_CODE::TZ_TYPE_NOT_SUPPORTED, err);
}

// Binding needs the handle that loadDll stores, hence the order. getDllProcAddresses returns
// nothing, so a function missing from the library does not fail here; bound() turns it into an
// error when a call needs it.
bool TessaroTrustZone::initialize(std::string& err)
{
    if (!loadDll(err)) return false;
    getDllProcAddresses();
    return true;
}

bool TessaroTrustZone::terminate(std::string& err)
{
    return unloadDll(err);
}

bool TessaroTrustZone::loadDll(std::string& err)
{
    // The loader takes an empty name for the program itself, which is no back-end library.
    if (dllPath_.empty()) return reportError(HALOAPI_ERROR_CODE::DLL_LOAD_FAILED, err);
    void* handle = IPal::get()->LoadLib(dllPath_.c_str());
    if (!handle) return reportError(HALOAPI_ERROR_CODE::DLL_LOAD_FAILED, err);
    // The handle is stored only after a successful load, so a failed attempt leaves the earlier
    // value in place.
    dllHandle_ = handle;
    return reportSuccess(err);
}

// Having no library loaded counts as success, so a repeated call does no harm. If freeing fails
// the handle is kept, which leaves the unload open to another try.
bool TessaroTrustZone::unloadDll(std::string& err)
{
    if (dllHandle_ && !IPal::get()->FreeLib(dllHandle_))
        return reportError(HALOAPI_ERROR_CODE::DLL_UNLOAD_FAILED, err);
    dllHandle_ = nullptr;
    return reportSuccess(err);
}

// The base answer is a plain refusal; a back end that can do this has to override it.
bool TessaroTrustZone::disconnectJtagBootFirmwareComms(std::string& err)
{
    return reportError(HALOAPI_ERROR_CODE::ACTION_UNSUPPORTED, err);
}

bool TessaroTrustZone::checkSipFlashAvailability(bool& present, std::string& err)
{
    // A hook that fails with the library's own text leaves the last code
    // alone; a stale code must not be read as the device's answer.
    errorHandler_.setLastErrorCode(HALOAPI_ERROR_CODE::SUCCESS);
    if (sendSipFlashVariousRequestCommand(err)) {
        present = true;
        return reportSuccess(err);
    }
    // Here a failed request can still answer the question. An unsupported command means there is
    // no such flash, while a protection error means the device knows the command but refuses it,
    // so the flash is there. With any other code the hook's own text stays in err and the call
    // fails.
    switch (errorHandler_.getLastErrorCode()) {
    case HALOAPI_ERROR_CODE::DEVICE_UNSUPPORTED_COMMAND: present = false; return reportSuccess(err);
    case HALOAPI_ERROR_CODE::DEVICE_PROTECTION: present = true; return reportSuccess(err);
    default: present = false; return false;
    }
}

bool TessaroTrustZone::getCurrentDLM(HALO_DLM_STATE& state, HALO_DBG_LEVEL& debugLevel, std::string& err)
{
    if (!requireTzType(err)) return false;
    if (!tzType_->supportDlmState()) return reportError(HALOAPI_ERROR_CODE::DLM_FEATURE_NOT_SUPPORTED, err);
    // 0xFF lies above 8, the highest code getDlmInfoFromDlmCode accepts, so a hook that reports
    // success without filling in the code ends in DEVICE_DLM_UNMATCHED instead of a made-up state.
    std::uint8_t code = 0xFF;
    if (!sendGetCurrentDLMCommand(code, err)) return false;
    if (!getDlmInfoFromDlmCode(code, state, debugLevel))
        return reportError(HALOAPI_ERROR_CODE::DEVICE_DLM_UNMATCHED, err);
    return reportSuccess(err);
}

// Reads both levels without asking whether the device group has them; callers check
// supportProtLevel first. If the second exchange fails, protLevel has already been overwritten
// while authLevel has not.
bool TessaroTrustZone::readProtAndAuthLevel(HALO_PROT_LEVEL& protLevel, HALO_AUTH_LEVEL& authLevel,
                                            std::string& err)
{
    std::uint8_t code = 0xFF;
    if (!sendGetCurrentPLCommand(code, err)) return false;
    if (!getProtLevelFromCode(code, protLevel)) return reportError(HALOAPI_ERROR_CODE::DEVICE_PL_UNMATCHED, err);
    // Reset so that the protection level code cannot be taken for an authentication level code if
    // the hook leaves it unset.
    code = 0xFF;
    if (!sendGetCurrentALCommand(code, err)) return false;
    if (!getAuthLevelFromCode(code, authLevel)) return reportError(HALOAPI_ERROR_CODE::DEVICE_AL_UNMATCHED, err);
    return reportSuccess(err);
}

bool TessaroTrustZone::getCurrentProtAndAuthLevel(HALO_PROT_LEVEL& protLevel, HALO_AUTH_LEVEL& authLevel,
                                                  std::string& err)
{
    if (!requireTzType(err)) return false;
    if (!tzType_->supportProtLevel()) return reportError(HALOAPI_ERROR_CODE::TZ_TYPE_NOT_SUPPORTED, err);
    return readProtAndAuthLevel(protLevel, authLevel, err);
}

bool TessaroTrustZone::getCurrentIDAU(HALO_IDAU_REGION& region, std::string& err)
{
    if (!requireTzType(err)) return false;
    if (!tzType_->supportIdauRegions()) return reportError(HALOAPI_ERROR_CODE::IDAU_FEATURE_NOT_SUPPORTED, err);
    if (!sendGetCurrentIDAUCommand(region, err)) return false;
    return reportSuccess(err);
}

// The order of the checks decides which error the caller sees: a device in RMA_REQ asked for
// RMA_REQ gets DLM_ALREADY_IN_TARGET, provided the group accepts that target, and not
// DLM_TRANSITION_NOT_ALLOWED. No change starts from LCK_BOOT, RMA_REQ or RMA_ACK; the remaining
// pairs are left to the device group.
bool TessaroTrustZone::canSetTargetDLM(HALO_DLM_STATE current, HALO_DLM_STATE target, std::string& err)
{
    if (!requireTzType(err)) return false;
    if (!tzType_->isValidDlmTargetState(target)) return reportError(HALOAPI_ERROR_CODE::DLM_TARGET_NOT_SUPPORTED, err);
    if (current == target) return reportError(HALOAPI_ERROR_CODE::DLM_ALREADY_IN_TARGET, err);
    if (current == HALO_DLM_STATE::LCK_BOOT || current == HALO_DLM_STATE::RMA_REQ ||
        current == HALO_DLM_STATE::RMA_ACK)
        return reportError(HALOAPI_ERROR_CODE::DLM_TRANSITION_NOT_ALLOWED, err);
    return tzType_->isValidDlmTransition(current, target, language_, err);
}

bool TessaroTrustZone::setDLMState(HALO_DLM_STATE target, std::string& err)
{
    if (!requireTzType(err)) return false;
    if (!tzType_->isDlmPlTransitionAllowed())
        return reportError(HALOAPI_ERROR_CODE::DLM_PL_TRANSITION_NOT_ALLOWED, err);
    if (!tzType_->supportDlmState()) return reportError(HALOAPI_ERROR_CODE::DLM_FEATURE_NOT_SUPPORTED, err);
    HALO_DLM_STATE current{};
    HALO_DBG_LEVEL debugLevel{};
    // The starting state comes from the device at the time of the call, because both the
    // transition rules and the command depend on it.
    if (!getCurrentDLM(current, debugLevel, err)) return false;
    if (!canSetTargetDLM(current, target, err)) return false;
    if (!sendSetDLMStateCommand(current, target, err)) return false;
    return reportSuccess(err);
}

// Levels go down one step at a time: PL2 to PL1 and PL1 to PL0 pass, while PL2 to PL0 gives
// PL0_ONLY_FROM_PL1 and PL0 to PL1 gives PL1_ONLY_FROM_PL2. PL2 is refused as a target even when
// it is the current level, since that test comes first. Success leaves err untouched.
bool TessaroTrustZone::canSetTargetPL(HALO_PROT_LEVEL current, HALO_PROT_LEVEL target, std::string& err)
{
    if (target == HALO_PROT_LEVEL::PL2) return reportError(HALOAPI_ERROR_CODE::PL_TARGET_NOT_SUPPORTED, err);
    if (current == target) return reportError(HALOAPI_ERROR_CODE::PL_ALREADY_IN_TARGET, err);
    if (target == HALO_PROT_LEVEL::PL1 && current != HALO_PROT_LEVEL::PL2)
        return reportError(HALOAPI_ERROR_CODE::PL1_ONLY_FROM_PL2, err);
    if (target == HALO_PROT_LEVEL::PL0 && current != HALO_PROT_LEVEL::PL1)
        return reportError(HALOAPI_ERROR_CODE::PL0_ONLY_FROM_PL1, err);
    return true;
}

bool TessaroTrustZone::setProtLevel(HALO_PROT_LEVEL target, std::string& err)
{
    if (!requireTzType(err)) return false;
    if (!tzType_->isDlmPlTransitionAllowed())
        return reportError(HALOAPI_ERROR_CODE::DLM_PL_TRANSITION_NOT_ALLOWED, err);
    if (!tzType_->supportProtLevel()) return reportError(HALOAPI_ERROR_CODE::TZ_TYPE_NOT_SUPPORTED, err);
    HALO_DLM_STATE state{};
    HALO_DBG_LEVEL debugLevel{};
    if (!getCurrentDLM(state, debugLevel, err)) return false;
    // The lifecycle state is settled before the levels are read, so outside OEM the caller gets
    // PL_ONLY_IN_OEM and no level exchange takes place.
    if (state != HALO_DLM_STATE::OEM) return reportError(HALOAPI_ERROR_CODE::PL_ONLY_IN_OEM, err);
    HALO_PROT_LEVEL current{};
    HALO_AUTH_LEVEL authLevel{};
    if (!getCurrentProtAndAuthLevel(current, authLevel, err)) return false;
    if (!canSetTargetPL(current, target, err)) return false;
    if (!sendSetPLCommand(current, target, err)) return false;
    return reportSuccess(err);
}

bool TessaroTrustZone::setIDAUBoundaries(const HALO_IDAU_REGION& region, std::string& err)
{
    if (!requireTzType(err)) return false;
    if (!tzType_->supportIdauRegions()) return reportError(HALOAPI_ERROR_CODE::IDAU_FEATURE_NOT_SUPPORTED, err);
    HALO_DLM_STATE state{};
    HALO_DBG_LEVEL debugLevel{};
    if (!getCurrentDLM(state, debugLevel, err)) return false;
    if (!tzType_->isValidDlmForSetIdau(state)) return reportError(HALOAPI_ERROR_CODE::IDAU_ONLY_IN_SSD_OR_OEM, err);
    // Groups without protection levels skip this step. For the others AL2 is demanded only in OEM;
    // in another accepted state the levels do not matter, yet a failed read still ends the call.
    if (tzType_->supportProtLevel()) {
        HALO_PROT_LEVEL protLevel = HALO_PROT_LEVEL::PL2;
        HALO_AUTH_LEVEL authLevel = HALO_AUTH_LEVEL::AL2;
        if (!readProtAndAuthLevel(protLevel, authLevel, err)) return false;
        if (state == HALO_DLM_STATE::OEM && authLevel != HALO_AUTH_LEVEL::AL2)
            return reportError(HALOAPI_ERROR_CODE::IDAU_ONLY_IN_AL2, err);
    }
    // Alignment is tested after the state rules, so a misaligned region in a wrong state is
    // reported as a state error. Nothing has been written to the device up to here.
    if (!tzType_->checkBoundaryAlignment(region, language_, err)) return false;
    if (!sendSetIDAUBoundariesCommand(region, err)) return false;
    return reportSuccess(err);
}

bool TessaroTrustZone::initializeDevice(std::string& err)
{
    if (!requireTzType(err)) return false;
    if (!tzType_->supportInitialization()) return reportError(HALOAPI_ERROR_CODE::INITIALIZE_NOT_SUPPORTED, err);
    HALO_DLM_STATE state{};
    HALO_DBG_LEVEL debugLevel{};
    if (!getCurrentDLM(state, debugLevel, err)) return false;
    if (!tzType_->isValidDlmForInitialize(state))
        return reportError(HALOAPI_ERROR_CODE::INVALID_STATE_FOR_INITIALIZE, err);
    if (!sendInitializeCommand(state, err)) return false;
    return reportSuccess(err);
}

// No device type is required and no state is read beforehand; the hook alone decides whether the
// erasure goes ahead.
bool TessaroTrustZone::allAreaErasure(std::string& err)
{
    if (!sendAllAreaErasureCommand(err)) return false;
    return reportSuccess(err);
}

bool TessaroTrustZone::authenticateDevice(HALO_AUTH_LEVEL target, const std::vector<std::uint8_t>& key,
                                          std::string& err)
{
    if (!requireTzType(err)) return false;
    if (!tzType_->supportProtLevel()) return reportError(HALOAPI_ERROR_CODE::AL_AUTHENTICATION_NOT_SUPPORTED, err);
    HALO_PROT_LEVEL protLevel = HALO_PROT_LEVEL::PL2;
    HALO_AUTH_LEVEL current = HALO_AUTH_LEVEL::AL2;
    if (!readProtAndAuthLevel(protLevel, current, err)) return false;
    if (!tzType_->isValidAlAuthentication(current, target, language_, err)) return false;
    if (!sendAuthenticationCommand(current, target, key, err)) return false;
    // The levels are read again because a command that reports success is not taken as proof: the
    // call succeeds only if the device now shows the target level.
    HALO_AUTH_LEVEL reached = HALO_AUTH_LEVEL::AL2;
    if (!readProtAndAuthLevel(protLevel, reached, err)) return false;
    if (reached != target) return reportError(HALOAPI_ERROR_CODE::DEVICE_AL_UNMATCHED, err);
    return reportSuccess(err);
}

void TessaroTrustZone::presetComPortResetSignalControl(HALO_COM_RESET_SIGNAL control, HALO_COM_RESET_RTS_DTR rts,
                                                       HALO_COM_RESET_RTS_DTR dtr)
{
    comResetSignalControl_ = control;
    comRtsSetting_ = rts;
    comDtrSetting_ = dtr;
}

void TessaroTrustZone::setTzType(HALO_MCUTZ_TYPE type)
{
    // The previous behaviour object is destroyed by this assignment, so a pointer taken earlier
    // from getTzType must not be used afterwards.
    tzType_ = createTzTypeBehaviorObject(type);
}

void TessaroTrustZone::setBaseDirectory(const std::string& directory)
{
    baseDirectory_ = directory;
    Utility::addTrailingSlash(baseDirectory_);
}

// Goes from the newest support file to its parsed entry and then to the Linux path. There is no
// err here: each failure is a bare false, with directory and fileName left unchanged because they
// are assigned last.
bool TessaroTrustZone::getDependencyFilePathForThisPlatform(JsonSupportType::DependencyName dependency,
                                                            const std::string& baseDirectory,
                                                            std::string& directory, std::string& fileName)
{
    LatestJsonSupportFileFinder finder;
    if (!finder.loadLatestJsonSupportFilesIntoDependencyMap(baseDirectory)) return false;
    std::string supportFile;
    if (!finder.getSupportFilePathForDependency(dependency, supportFile) || supportFile.empty()) return false;
    JsonSupportFileInfoEntry entry;
    if (!JsonSupportFileParser::parseJsonSupportFile(supportFile, entry)) return false;
    // Recorded as soon as the file parses, before the Linux path and name are checked.
    dependencyVersion_ = entry.getVersion();
    const std::string relative = entry.getRelativeFilePathForPlatform(JsonSupportType::Platform::LINUX);
    const std::string name = entry.getFileNameForPlatform(JsonSupportType::Platform::LINUX);
    if (relative.empty() || name.empty()) return false;
    std::string path = baseDirectory;
    // The slash keeps the two parts separate: base "/opt/tool" with relative "libs/" gives
    // "/opt/tool/libs/" before fixPath.
    Utility::addTrailingSlash(path);
    path += relative;
    Utility::fixPath(path);
    directory = path;
    fileName = name;
    return true;
}

bool TessaroTrustZone::setMasterCpuIdentificationBit(std::string& err)
{
    // A device known to be of another type needs no bit and counts as done. With no type installed
    // the method carries on and asks the device.
    if (tzType_ && tzType_->getMcuTrustZoneType() != HALO_MCUTZ_TYPE::LYX5X2) return true;
    HALO_CORE core;
    if (!sendParamRequestMasterCpuCommand(core, err)) return false;
    std::vector<std::uint8_t> area(MASTER_CPU_AREA_END - MASTER_CPU_AREA_START + 1, 0);
    if (!sendReadCommand(MASTER_CPU_AREA_START, MASTER_CPU_AREA_END, area, err)) return false;
    if (area.size() <= MASTER_CPU_BYTE) return reportError(HALOAPI_ERROR_CODE::CORRUPTED_DATA, err);
    // The bit has to be set when the answering core has value 0 and clear for any other value.
    const bool wanted = core.value == 0;
    const bool present = (area[MASTER_CPU_BYTE] & 0x01) != 0;
    if (present == wanted) return true;
    // Reached only when the bit is wrong, so flipping it gives the wanted value: for core 0, 0xFE
    // becomes 0xFF. The whole area goes back as it was read, which preserves the other fifteen
    // bytes and the upper seven bits of this one.
    area[MASTER_CPU_BYTE] ^= 0x01;
    return sendWriteCommand(MASTER_CPU_AREA_START, MASTER_CPU_AREA_END, area, err);
}

bool areEqualIDAURegions(const HALO_IDAU_REGION& first, const HALO_IDAU_REGION& second, HALO_MCUTZ_TYPE type)
{
    // A behaviour object is built just for this comparison, so the answer depends on the type
    // passed in and not on a connected device.
    return createTzTypeBehaviorObject(type)->areEqualIdauRegions(first, second);
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
