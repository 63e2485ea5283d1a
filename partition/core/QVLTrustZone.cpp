/*
 * Opens, prepares and closes one session with the flash-programming library and finds out which
 * type of device answers. The caller's choices first become a plan of library numbers, with no
 * library call made; then the session is opened, given its ID code, power and boot image where
 * they apply, connected and set to a rate. The session handle and the device type group are shared
 * state: connectBootMode sets them, the device exchanges work on them and disconnectBootMode
 * clears them. The function table has to be bound before a connection, or the first call through
 * it fails with a text.
 */
#include "core/QVLTrustZone.h"

#include <algorithm>

#include "core/CoreConstants.h"
#include "core/QVLFunctions.h"
#include "core/QVLLibraryCall.h"
#include "core/QVLNumbers.h"
#include "core/Utility.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace N = QVLNumbers;

namespace {

// Rate for callers that name none. adjustBaudRate later passes it to selectBaudRate, where it
// gives 9600, or the library's default when no rates are listed.
constexpr int DEFAULT_SPEED = 9600;
// Largest value the 16-bit voltage argument of setPowerSupply can carry. Without this limit a
// request of 70000 would be cut to 4464.
constexpr int LARGEST_SUPPLY_VOLTAGE = 0xFFFF;

// Any language but Japanese gets the English texts. The id is chosen when the object is built and
// goes with each request for an error text in getQVLLastError.
std::uint32_t languageIdFor(HALO_LANGUAGE language)
{
    return language == HALO_LANGUAGE::JAPANESE ? N::LANGUAGE_JAPANESE : N::LANGUAGE_ENGLISH;
}

// Tells which emulators get a supply voltage: for these two, planConnection checks the range and
// connectBootMode calls setPowerSupply.
bool isVeska(HALO_EMULATOR emulator)
{
    return emulator == HALO_EMULATOR::VESKA || emulator == HALO_EMULATOR::VESKA_LITE;
}

}  // namespace

QVLTrustZone::QVLTrustZone()
    : functions_(std::make_unique<QVLFunctions>()), libraryLanguageId_(N::LANGUAGE_ENGLISH)
{
    setDefaultDllFilePath();
}

// The base directory has to be set before any path is built from it, and the fallback to the
// default library comes last because it replaces both the library path and the
// provisioning-software path.
QVLTrustZone::QVLTrustZone(const std::string& dllPath, HALO_LANGUAGE language, const std::string& baseDirectory)
    : TessaroTrustZone(dllPath, language), functions_(std::make_unique<QVLFunctions>()),
      libraryLanguageId_(languageIdFor(language))
{
    if (!baseDirectory.empty()) setBaseDirectory(baseDirectory);
    // A library named by the caller still finds its provisioning software
    // beside the program rather than under an empty name.
    provSwDefaultPath_ = getBaseDirectory() + PROVSW_SEC_ENC_FILENAME;
    if (dllPath.empty()) setDefaultDllFilePath();
}

// Defined here, where QVLFunctions is a complete type. The header only declares that struct, and
// the unique_ptr holding it could not delete it there.
QVLTrustZone::~QVLTrustZone() = default;

// When all three arguments are at their defaults the plain constructor is enough; one differing
// value selects the constructor that takes them all. Both end in setDefaultDllFilePath when the
// path is empty.
std::unique_ptr<ITessaroTrustZone> createQVLTrustZoneObject(const std::string& dllPath, HALO_LANGUAGE language,
                                                            const std::string& baseDirectory)
{
    if (dllPath.empty() && language == HALO_LANGUAGE::ENGLISH && baseDirectory.empty())
        return std::make_unique<QVLTrustZone>();
    return std::make_unique<QVLTrustZone>(dllPath, language, baseDirectory);
}

// The runtime-dependency file has first say; without an entry there, the library is taken from the
// base directory. In both cases the provisioning software is expected beside the library.
void QVLTrustZone::setDefaultDllFilePath()
{
    std::string directory;
    std::string fileName;
    if (getDependencyFilePathForThisPlatform(JsonSupportType::DependencyName::QVL, getBaseDirectory(), directory,
                                             fileName)) {
        // Directory and name are joined as they stand, so the directory has to bring its own
        // trailing separator. The same holds for the base directory below.
        setDllPath(directory + fileName);
        setIsJsonSupportFileSelected(true);
        provSwDefaultPath_ = directory + PROVSW_SEC_ENC_FILENAME;
        return;
    }
    setDllPath(getBaseDirectory() + QVL_DLL);
    provSwDefaultPath_ = getBaseDirectory() + PROVSW_SEC_ENC_FILENAME;
}

// No function is required at this point: one the library lacks stays null, and the failure appears
// when a call needs it. Each name must be paired with the pointer of the matching signature, since
// the cast in bindLibraryFunction checks nothing.
void QVLTrustZone::getDllProcAddresses()
{
    void* library = getDllHandle();
    QVLFunctions& f = *functions_;
    bindLibraryFunction(library, "QVL_Open", f.QVL_Open);
    bindLibraryFunction(library, "QVL_Close", f.QVL_Close);
    bindLibraryFunction(library, "QVL_SetPowerSupply", f.QVL_SetPowerSupply);
    bindLibraryFunction(library, "QVL_Connect", f.QVL_Connect);
    bindLibraryFunction(library, "QVL_GetBaudrateInfo", f.QVL_GetBaudrateInfo);
    bindLibraryFunction(library, "QVL_SetupBaudrate", f.QVL_SetupBaudrate);
    bindLibraryFunction(library, "QVL_GetLastError", f.QVL_GetLastError);
    bindLibraryFunction(library, "QVL_GetLastErrorString", f.QVL_GetLastErrorString);
    bindLibraryFunction(library, "QVL_GetDeviceInfo", f.QVL_GetDeviceInfo);
    bindLibraryFunction(library, "QVL_ReadDeviceOption", f.QVL_ReadDeviceOption);
    bindLibraryFunction(library, "QVL_WriteDeviceOption", f.QVL_WriteDeviceOption);
    bindLibraryFunction(library, "QVL_VerifyDeviceOption", f.QVL_VerifyDeviceOption);
    bindLibraryFunction(library, "QVL_RangeWrite", f.QVL_RangeWrite);
    bindLibraryFunction(library, "QVL_RangeRead", f.QVL_RangeRead);
    bindLibraryFunction(library, "QVL_RangeVerify", f.QVL_RangeVerify);
    bindLibraryFunction(library, "QVL_SetConnectInfo", f.QVL_SetConnectInfo);
    bindLibraryFunction(library, "QVL_Erase", f.QVL_Erase);
    bindLibraryFunction(library, "QVLHex_Create", f.QVLHex_Create);
    bindLibraryFunction(library, "QVLHex_Delete", f.QVLHex_Delete);
    bindLibraryFunction(library, "QVLHex_GetOption", f.QVLHex_GetOption);
    bindLibraryFunction(library, "QVLHex_SetOption", f.QVLHex_SetOption);
    bindLibraryFunction(library, "QVLHex_GetOptionSize", f.QVLHex_GetOptionSize);
    bindLibraryFunction(library, "QVLHex_SetData", f.QVLHex_SetData);
    bindLibraryFunction(library, "QVLHex_GetData", f.QVLHex_GetData);
    bindLibraryFunction(library, "QVL_LoadBootImageFile", f.QVL_LoadBootImageFile);
}

// callLibrary comes here after a nonzero result, so the text and the number must be fetched before
// another library call can replace them. If either function is unbound, lastLibraryError_ keeps
// its former value; sendSipFlashVariousRequestCommand clears it beforehand for that reason.
bool QVLTrustZone::getQVLLastError(std::string& err)
{
    const QVLFunctions& f = *functions_;
    if (!bound(err, f.QVL_GetLastErrorString, f.QVL_GetLastError)) return false;
    char text[N::ERROR_TEXT_SIZE] = {};
    f.QVL_GetLastErrorString(libraryLanguageId_, text, sizeof text);
    // The library's text may fill the buffer without an end.
    text[sizeof text - 1] = '\0';
    lastLibraryError_ = f.QVL_GetLastError();
    err = text;
    return true;
}

// On false the protocol is left as it was, so the caller must check the result before using it.
bool QVLTrustZone::validateDeviceFamily(HALO_DEVICE_FAMILY family, std::uint32_t& protocol)
{
    switch (family) {
    case HALO_DEVICE_FAMILY::LYX: protocol = N::PROTOCOL_LYX; return true;
    case HALO_DEVICE_FAMILY::ORV: protocol = N::PROTOCOL_ORV; return true;
    case HALO_DEVICE_FAMILY::LYXW: protocol = N::PROTOCOL_LYXW; return true;
    default: return false;
    }
}

// Follows the same rule as validateDeviceFamily: an unknown emulator gives false and leaves the
// tool number untouched.
bool QVLTrustZone::validateEmulator(HALO_EMULATOR emulator, std::uint32_t& tool)
{
    switch (emulator) {
    case HALO_EMULATOR::VESKA: tool = N::TOOL_VESKA; return true;
    case HALO_EMULATOR::VESKA_LITE: tool = N::TOOL_VESKA_LITE; return true;
    case HALO_EMULATOR::JLINK: tool = N::TOOL_JLINK; return true;
    case HALO_EMULATOR::COM_PORT: tool = N::TOOL_COM_PORT; return true;
    default: return false;
    }
}

// FLIP_FLOP stands alone, and the RTS and DTR settings are then ignored. Otherwise each line adds
// at most one bit: RTS as YES with DTR as INVERT gives 0x01000000 | 0x08000000 = 0x09000000, and a
// line with neither setting adds nothing.
std::uint32_t QVLTrustZone::resetSignalFlags(HALO_COM_RESET_SIGNAL control, HALO_COM_RESET_RTS_DTR rts,
                                             HALO_COM_RESET_RTS_DTR dtr)
{
    if (control == HALO_COM_RESET_SIGNAL::FLIP_FLOP) return N::OPEN_RESET_FLIP_FLOP;
    std::uint32_t flags = 0;
    if (rts == HALO_COM_RESET_RTS_DTR::YES) flags |= N::OPEN_RESET_RTS;
    if (rts == HALO_COM_RESET_RTS_DTR::INVERT) flags |= N::OPEN_RESET_RTS_INVERTED;
    if (dtr == HALO_COM_RESET_RTS_DTR::YES) flags |= N::OPEN_RESET_DTR;
    if (dtr == HALO_COM_RESET_RTS_DTR::INVERT) flags |= N::OPEN_RESET_DTR_INVERTED;
    return flags;
}

// AUTOMATIC is settled here by device family before the flags are worked out: LYXW asks for the
// flip-flop, the others for DIRECT with RTS as YES and DTR as INVERT.
void QVLTrustZone::setComResetSignalBitsForFlags(HALO_DEVICE_FAMILY family, std::uint32_t& flags)
{
    if (getComResetSignalControl() == HALO_COM_RESET_SIGNAL::AUTOMATIC)
        presetComPortResetSignalControl(
            family == HALO_DEVICE_FAMILY::LYXW ? HALO_COM_RESET_SIGNAL::FLIP_FLOP : HALO_COM_RESET_SIGNAL::DIRECT,
            HALO_COM_RESET_RTS_DTR::YES, HALO_COM_RESET_RTS_DTR::INVERT);
    constexpr std::uint32_t resetBits = N::OPEN_RESET_FLIP_FLOP | N::OPEN_RESET_RTS | N::OPEN_RESET_RTS_INVERTED |
                                        N::OPEN_RESET_DTR | N::OPEN_RESET_DTR_INVERTED;
    // The old reset bits are cleared first, since adding new ones on top could select both a
    // signal and its inverted form. Flags outside the reset group are kept.
    flags = (flags & ~resetBits) |
            resetSignalFlags(getComResetSignalControl(), getComRtsSetting(), getComDtrSetting());
}

// The list must be in ascending order, because the search runs from its end and takes the first
// rate that fits. With 9600, 57600 and 1000000 listed, a request for 115200 gives 57600.
std::uint32_t QVLTrustZone::selectBaudRate(std::int64_t requested, std::uint32_t defaultRate,
                                           const std::vector<std::uint32_t>& listed)
{
    // Zero means that the caller has no wish. With nothing listed there is nothing to choose from,
    // so the default is used even for a definite request.
    if (requested == 0 || listed.empty()) return defaultRate;
    // Negative requests also end here, because the comparison is made in signed 64 bits. Past this
    // line the request is above 9600.
    if (requested <= N::LOWEST_BAUDRATE) return N::LOWEST_BAUDRATE;
    for (auto rate = listed.rbegin(); rate != listed.rend(); ++rate)
        if (*rate <= requested) return *rate;
    // Reached when each listed rate is above the request. The request itself is returned and the
    // library decides: 57600 with only 115200 listed stays 57600.
    return static_cast<std::uint32_t>(requested);
}

// Every check is made before the session is opened, so refused arguments never reach the library.
// The first failing check decides the error reported.
bool QVLTrustZone::planConnection(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, HALO_BOOT_MODE bootMode,
                                  const std::string& port, int supplyVoltage, int speed, QVLConnectPlan& plan,
                                  std::string& err)
{
    if (!validateDeviceFamily(family, plan.protocol))
        return reportError(HALOAPI_ERROR_CODE::DEVICE_FAMILY_NOT_SUPPORTED, err);
    if (bootMode == HALO_BOOT_MODE::JTAG) return reportError(HALOAPI_ERROR_CODE::INTERFACE_NOT_SUPPORTED, err);
    if (!validateEmulator(emulator, plan.tool)) return reportError(HALOAPI_ERROR_CODE::EMULATOR_NOT_SUPPORTED, err);

    plan.interfaceMode = N::INTERFACE_SERIAL;
    plan.connectSpeed = 0;
    // On SWD and WISP the caller's speed is already given to the connect call. The other modes
    // pass 0 there, except LYXW in SCI mode over a COM port, which connects at 115200;
    // adjustBaudRate runs after the connect in each case.
    if (bootMode == HALO_BOOT_MODE::SWD || bootMode == HALO_BOOT_MODE::WISP) {
        plan.interfaceMode = bootMode == HALO_BOOT_MODE::SWD ? N::INTERFACE_SWD : N::INTERFACE_WISP;
        plan.connectSpeed = static_cast<std::uint32_t>(speed);
    } else if (bootMode == HALO_BOOT_MODE::SCI && plan.protocol == N::PROTOCOL_LYXW &&
               emulator == HALO_EMULATOR::COM_PORT) {
        plan.connectSpeed = N::LYXW_SERIAL_CONNECT_SPEED;
    }

    plan.openFlags = 0;
    if (emulator == HALO_EMULATOR::COM_PORT) {
        setComResetSignalBitsForFlags(family, plan.openFlags);
        if (port.empty()) return reportError(HALOAPI_ERROR_CODE::COM_PORT_NOT_SPECIFIED, err);
    }
    // The emulator powers the target: a value cut to 16 bits would be a
    // different voltage than the one asked for.
    if (isVeska(emulator) && (supplyVoltage < 0 || supplyVoltage > LARGEST_SUPPLY_VOLTAGE))
        return reportError(HALOAPI_ERROR_CODE::INVALID_ARGUMENTS, err);

    plan.connectOptions = plan.protocol == N::PROTOCOL_ORV ? N::CONNECT_OPTION_ORV : 0;
    return true;
}

// The order is fixed: plan, open, prepare, connect, set the rate, then identify the device. Each
// step up to the rate ends the attempt on failure, while the identification steps after it do not.
bool QVLTrustZone::connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, HALO_BOOT_MODE bootMode,
                                   const std::string& port, int supplyVoltage, int speed, std::string& err)
{
    QVLConnectPlan plan;
    if (!planConnection(family, emulator, bootMode, port, supplyVoltage, speed, plan, err)) return false;

    const QVLFunctions& f = *functions_;
    if (!bound(err, f.QVL_Open)) return false;
    // An empty port goes to the library as null. This can happen for the emulator tools only, as
    // planConnection refuses a COM port without a name.
    qvlHandle_ = f.QVL_Open(plan.protocol, plan.tool, port.empty() ? nullptr : port.c_str(), plan.interfaceMode,
                            plan.openFlags, nullptr, nullptr);
    if (!qvlHandle_) {
        getQVLLastError(err);
        return false;
    }
    // The ID code, the supply and the boot image need the open handle but must be in place before
    // QVL_Connect, since the connect is what uses them. An armed erase-all would otherwise miss
    // this connection.
    if (!presetZutapokIdCode(err)) return false;
    if (isVeska(emulator) && !setPowerSupply(supplyVoltage, err)) return false;
    if (plan.protocol == N::PROTOCOL_LYXW && !specifyProvSwPath(err)) return false;
    if (!callLibrary(err, f.QVL_Connect, qvlHandle_, N::CONNECT_MODE, plan.connectSpeed, plan.connectOptions))
        return false;
    if (!adjustBaudRate(speed, err)) return false;

    // The type comes from this device, not from a group left behind by an
    // earlier connection. A type that cannot be read stays 0, and the
    // device is then served as a Comet device, like one of an unknown type.
    clearTzType();
    HALO_MCUTZ_TYPE type{};
    getMCUTrustZoneType(type, err);
    setTzType(type);
    // The result and text of this step are dropped, so a device that cannot answer it still counts
    // as connected.
    std::string ignored;
    setMasterCpuIdentificationBit(ignored);
    return reportSuccess(err);
}

bool QVLTrustZone::connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, const std::string& port,
                                   int supplyVoltage, int speed, std::string& err)
{
    return connectBootMode(family, emulator, HALO_BOOT_MODE::SCI, port, supplyVoltage, speed, err);
}

bool QVLTrustZone::connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator, const std::string& port,
                                   int supplyVoltage, std::string& err)
{
    return connectBootMode(family, emulator, HALO_BOOT_MODE::SCI, port, supplyVoltage, DEFAULT_SPEED, err);
}

// Does nothing unless sendAllAreaErasureCommand has armed the erase-all.
bool QVLTrustZone::presetZutapokIdCode(std::string& err)
{
    if (!zutapokArmed_) return true;
    if (!callLibrary(err, functions_->QVL_SetConnectInfo, qvlHandle_, N::CONNECT_INFO_ID_CODE,
                     static_cast<std::uint32_t>(ZUTAPOK_IDCODE.size()), ZUTAPOK_IDCODE.data()))
        return false;
    // Disarmed only after the library has accepted the code. A failed call leaves the request
    // armed for the next connection.
    zutapokArmed_ = false;
    return true;
}

// A refused nonzero voltage is followed by a second call with 0, whose result then counts. A
// refused 0 is final, as is a missing function, because repeating the call could not help.
bool QVLTrustZone::setPowerSupply(int supplyVoltage, std::string& err)
{
    const auto setPower = functions_->QVL_SetPowerSupply;
    if (callLibrary(err, setPower, qvlHandle_, static_cast<std::uint16_t>(supplyVoltage))) return true;
    // A refused voltage still lets the target run from its own supply.
    if (supplyVoltage == 0 || !setPower) return false;
    return callLibrary(err, setPower, qvlHandle_, static_cast<std::uint16_t>(0));
}

// A signed file preset by the caller takes precedence over the default one, and the kind number
// passed must agree with that choice. The missing function is checked here to report that
// provisioning is not supported instead of callLibrary's general error.
bool QVLTrustZone::specifyProvSwPath(std::string& err)
{
    if (!functions_->QVL_LoadBootImageFile) return reportError(HALOAPI_ERROR_CODE::PROVISIONING_NOT_SUPPORTED, err);
    const bool signedFile = !signedProvSwPath_.empty();
    std::string path = signedFile ? signedProvSwPath_ : provSwDefaultPath_;
    Utility::fixPath(path);
    return callLibrary(err, functions_->QVL_LoadBootImageFile, qvlHandle_,
                       signedFile ? N::BOOT_IMAGE_SIGNED : N::BOOT_IMAGE_DEFAULT, path.c_str());
}

// Runs after the connect, when the library can describe the rates of this connection. A connection
// whose rate cannot be set is left alone and counts as success.
bool QVLTrustZone::adjustBaudRate(int requested, std::string& err)
{
    tag_QVL_BaudrateInfo info{};
    std::uint32_t rates[N::BAUDRATE_LIST_SIZE] = {};
    if (!callLibrary(err, functions_->QVL_GetBaudrateInfo, qvlHandle_, &info, rates)) return false;
    if (info.settable == 0) return true;
    const std::uint32_t listed = info.count;  // a packed field: copied, never bound to a reference
    // The count comes from the library and may exceed the 64 entries of the local array; the limit
    // keeps the vector from reading past its end.
    const std::uint32_t count = std::min<std::uint32_t>(listed, N::BAUDRATE_LIST_SIZE);
    const std::uint32_t rate = selectBaudRate(requested, info.defaultRate, std::vector<std::uint32_t>(rates, rates + count));
    return callLibrary(err, functions_->QVL_SetupBaudrate, qvlHandle_, rate);
}

bool QVLTrustZone::disconnectBootMode(std::string& err)
{
    // The close type depends on the device type group, so it is read before clearTzType. Without a
    // group it is 0.
    const std::uint32_t closeType = getTzType() ? getTzType()->getQvlCloseType() : 0;
    // With no open session there is nothing to close and the call succeeds. If the close fails,
    // handle and type group are kept, so the disconnect can be tried again.
    if (qvlHandle_ && !callLibrary(err, functions_->QVL_Close, qvlHandle_, closeType)) return false;
    qvlHandle_ = nullptr;
    clearTzType();
    return reportSuccess(err);
}

bool QVLTrustZone::isTrustZoneCompatible(std::string& err)
{
    std::uint32_t support = 0;
    if (!callLibrary(err, functions_->QVL_GetDeviceInfo, qvlHandle_, N::INFO_TRUST_ZONE_SUPPORT, &support))
        return false;
    // Only the value 1 counts as support; any other answer is reported as an unsupported device.
    // On success err carries a message too, so the return value has to be used to tell the cases
    // apart.
    if (support != 1) return reportError(HALOAPI_ERROR_CODE::DEVICE_NOT_SUPPORTED, err);
    err = getErrorHandler().getErrorMessage(HALOAPI_ERROR_CODE::DEVICE_SUPPORTED, getLanguage());
    return true;
}

bool QVLTrustZone::getMCUTrustZoneType(HALO_MCUTZ_TYPE& type, std::string& err)
{
    // Once a type group is set, the answer comes from it without asking the device.
    // connectBootMode therefore clears the group before it calls this method.
    if (getTzType()) {
        type = getTzType()->getMcuTrustZoneType();
        return reportSuccess(err);
    }
    std::uint32_t code = 0;
    if (!callLibrary(err, functions_->QVL_GetDeviceInfo, qvlHandle_, N::INFO_TRUST_ZONE_TYPE, &code)) return false;
    if (!getTZTypeFromCode(static_cast<std::uint8_t>(code & 0xFF), type))
        return reportError(HALOAPI_ERROR_CODE::TZ_TYPE_NOT_SUPPORTED, err);
    return reportSuccess(err);
}

// An unknown code leaves the type untouched, which is how the 0 preset in connectBootMode
// survives. A new device type needs its code added here.
bool QVLTrustZone::getTZTypeFromCode(std::uint8_t code, HALO_MCUTZ_TYPE& type)
{
    switch (code) {
    case 0x28: type = HALO_MCUTZ_TYPE::COMET; return true;
    case 0x2A: type = HALO_MCUTZ_TYPE::LYX5; return true;
    case 0x2B: type = HALO_MCUTZ_TYPE::BRIO; return true;
    case 0x2C: type = HALO_MCUTZ_TYPE::LYX5X2; return true;
    case 0x2D: type = HALO_MCUTZ_TYPE::COMET_ALT; return true;
    case 0x32: type = HALO_MCUTZ_TYPE::ORVM7_PZ; return true;
    case 0x50: type = HALO_MCUTZ_TYPE::LYXW; return true;
    default: return false;
    }
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
