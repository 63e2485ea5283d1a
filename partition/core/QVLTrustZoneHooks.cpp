// The device exchanges of the flash-library back end.
#include "core/QVLLibraryCall.h"
#include "core/QVLNumbers.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace N = QVLNumbers;

// A library image that is deleted on every path.
class QVLTrustZone::TemporaryImage {
public:
    // A missing create function gives a null image instead of a failure here, so users must test
    // get() before using the image.
    explicit TemporaryImage(const QVLFunctions& functions)
        : functions_(functions), image_(functions.QVLHex_Create ? functions.QVLHex_Create() : nullptr)
    {
    }
    ~TemporaryImage()
    {
        if (image_ && functions_.QVLHex_Delete) functions_.QVLHex_Delete(image_);
    }
    // A copy would hold the same handle, and the image would be deleted twice.
    TemporaryImage(const TemporaryImage&) = delete;
    TemporaryImage& operator=(const TemporaryImage&) = delete;

    QVL_HEXHANDLE* get() const { return image_; }
    // Why there is no image.
    HALOAPI_ERROR_CODE failure() const
    {
        // With the function bound, a null image means that the creation itself failed; without it,
        // the library lacks what is needed.
        return functions_.QVLHex_Create ? HALOAPI_ERROR_CODE::INSUFFICIENT_MEMORY : HALOAPI_ERROR_CODE::DLL_LOAD_FAILED;
    }

private:
    // Held by reference, so the table must outlive the image. The methods below keep to this by
    // using the image as a local over their own object's table.
    const QVLFunctions& functions_;
    QVL_HEXHANDLE* image_;
};

// The library reads the option from the device into a temporary image; its size and bytes are then
// taken from that image. The minimum size protects callers that index the data or hand its bare
// pointer to a conversion.
bool QVLTrustZone::getDeviceOption(std::uint32_t option, std::size_t minimumSize, std::vector<std::uint8_t>& data,
                                   std::string& err)
{
    const QVLFunctions& f = *functions_;
    TemporaryImage image(f);
    if (!image.get()) return reportError(image.failure(), err);
    if (!callLibrary(err, f.QVL_ReadDeviceOption, qvlHandle_, image.get(), option, 0u)) return false;
    if (!bound(err, f.QVLHex_GetOptionSize)) return false;
    const std::uint32_t size = f.QVLHex_GetOptionSize(image.get(), option);
    // The device-group conversions read fixed fields from the data.
    if (size < minimumSize) return reportError(HALOAPI_ERROR_CODE::CORRUPTED_DATA, err);
    data.assign(size, 0);
    // Reached only by callers that accept a minimum of 0. An empty option is a success, and no
    // copy is asked for.
    if (size == 0) return true;
    return callLibrary(err, f.QVLHex_GetOption, image.get(), option, size, static_cast<void*>(data.data()));
}

// Puts the data into an image, writes the option from it and verifies the device against the same
// image. The chain stops at the first failure, so a failed verify means that the write had already
// been accepted.
bool QVLTrustZone::programDeviceOption(std::uint32_t option, const std::vector<std::uint8_t>& data,
                                       std::string& err)
{
    const QVLFunctions& f = *functions_;
    TemporaryImage image(f);
    if (!image.get()) return reportError(image.failure(), err);
    return callLibrary(err, f.QVLHex_SetOption, image.get(), option, static_cast<std::uint32_t>(data.size()),
                       static_cast<const void*>(data.data())) &&
           callLibrary(err, f.QVL_WriteDeviceOption, qvlHandle_, image.get(), option, 0u) &&
           callLibrary(err, f.QVL_VerifyDeviceOption, qvlHandle_, image.get(), option, 0u);
}

// The lifecycle and protection codes come from one option byte, split by the device type group.
// Without a group the byte cannot be read, so the call fails before it reaches the device.
bool QVLTrustZone::readQvlDlmCodes(std::uint8_t& dlmCode, std::uint8_t& plCode, std::string& err)
{
    if (!getTzType()) return reportError(HALOAPI_ERROR_CODE::TZ_TYPE_NOT_SUPPORTED, err);
    std::vector<std::uint8_t> option;
    if (!getDeviceOption(N::OPTION_DLM_STATE, 1, option, err)) return false;
    // Gives the protection code a defined value before the conversion runs.
    plCode = 0xFF;
    getTzType()->convertQvlDlmToBootDlmPl(option[0], dlmCode, plCode);
    return true;
}

bool QVLTrustZone::sendGetCurrentDLMCommand(std::uint8_t& dlmCode, std::string& err)
{
    std::uint8_t plCode = 0xFF;
    return readQvlDlmCodes(dlmCode, plCode, err);
}

bool QVLTrustZone::sendGetCurrentPLCommand(std::uint8_t& plCode, std::string& err)
{
    std::uint8_t dlmCode = 0xFF;
    return readQvlDlmCodes(dlmCode, plCode, err);
}

// The authentication level is device information, not a device option, so no image or type group
// is needed. Only the low byte of the answer is kept.
bool QVLTrustZone::sendGetCurrentALCommand(std::uint8_t& alCode, std::string& err)
{
    std::uint32_t value = 0;
    if (!callLibrary(err, functions_->QVL_GetDeviceInfo, qvlHandle_, N::INFO_AUTHENTICATION_LEVEL, &value))
        return false;
    alCode = static_cast<std::uint8_t>(value & 0xFF);
    return true;
}

bool QVLTrustZone::sendGetCurrentIDAUCommand(HALO_IDAU_REGION& region, std::string& err)
{
    if (!getTzType()) return reportError(HALOAPI_ERROR_CODE::TZ_TYPE_NOT_SUPPORTED, err);
    std::vector<std::uint8_t> option;
    // The size demanded is the one the type group expects, because the conversion below receives a
    // bare pointer and no length.
    if (!getDeviceOption(N::OPTION_IDAU, getTzType()->getQvlBoundaryBufferSize(), option, err)) return false;
    getTzType()->getRegionSizeFromQvlBuffer(&region, option.data());
    return true;
}

// The option's content is thrown away: what counts is whether the device lets it be read, so even
// an empty option is a success.
bool QVLTrustZone::sendSipFlashVariousRequestCommand(std::string& err)
{
    // An earlier failure could have left one of the two results tested below. Cleared here, a
    // failure that never reached the library, such as a missing image, is not mistaken for the
    // device's answer.
    lastLibraryError_ = 0;
    std::vector<std::uint8_t> option;
    if (getDeviceOption(N::OPTION_SIP_FLASH, 0, option, err)) return true;
    // The text stays the library's; the code tells the caller what the
    // device answered.
    if (lastLibraryError_ == N::RESULT_UNSUPPORTED)
        getErrorHandler().setLastErrorCode(HALOAPI_ERROR_CODE::DEVICE_UNSUPPORTED_COMMAND);
    else if (lastLibraryError_ == N::RESULT_PROTECTED)
        getErrorHandler().setLastErrorCode(HALOAPI_ERROR_CODE::DEVICE_PROTECTION);
    return false;
}

// Both codes are stored in one option, so a change of either writes the pair. The type group
// combines them into a single value.
bool QVLTrustZone::writeDlmStateCode(std::uint8_t dlmCode, std::uint8_t plCode, std::string& err)
{
    if (!getTzType()) return reportError(HALOAPI_ERROR_CODE::TZ_TYPE_NOT_SUPPORTED, err);
    const std::uint32_t value = getTzType()->getQvlDlmStateCode(dlmCode, plCode);
    // Little-endian, so that the first byte is the lifecycle code read back.
    std::vector<std::uint8_t> option(N::DLM_STATE_OPTION_SIZE);
    // A value of 0x01020304 becomes the bytes 04 03 02 01, and readQvlDlmCodes later looks at the
    // first of them.
    for (std::size_t i = 0; i < option.size(); ++i) option[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return programDeviceOption(N::OPTION_DLM_STATE, option, err);
}

// The option needs a protection level as well, and a change of lifecycle state sends PL2 with it.
// The current state is not used.
bool QVLTrustZone::sendSetDLMStateCommand(HALO_DLM_STATE, HALO_DLM_STATE target, std::string& err)
{
    return writeDlmStateCode(getDlmCodeFromDlmState(target), getProtectionLevelCode(HALO_PROT_LEVEL::PL2), err);
}

// The counterpart of the method above: the protection level is the caller's, and the lifecycle
// state written with it is OEM.
bool QVLTrustZone::sendSetPLCommand(HALO_PROT_LEVEL, HALO_PROT_LEVEL target, std::string& err)
{
    return writeDlmStateCode(getDlmCodeFromDlmState(HALO_DLM_STATE::OEM), getProtectionLevelCode(target), err);
}

bool QVLTrustZone::sendSetIDAUBoundariesCommand(const HALO_IDAU_REGION& region, std::string& err)
{
    if (!getTzType()) return reportError(HALOAPI_ERROR_CODE::TZ_TYPE_NOT_SUPPORTED, err);
    // Zero-filled, so bytes that the type group does not set are written as 0.
    std::vector<std::uint8_t> option(getTzType()->getQvlBoundaryBufferSize(), 0);
    getTzType()->prepareQvlIdauSendDataBuffer(region, option.data());
    return programDeviceOption(N::OPTION_IDAU, option, err);
}

bool QVLTrustZone::sendInitializeCommand(HALO_DLM_STATE, std::string& err)
{
    return callLibrary(err, functions_->QVL_Erase, qvlHandle_, N::ERASE_ALL_AREAS, 0u);
}

// Success means only that the request is noted. presetZutapokIdCode hands the ID code to the
// library during the next connectBootMode and then clears the flag, so the caller has to connect
// again for the erase to happen.
bool QVLTrustZone::sendAllAreaErasureCommand(std::string&)
{
    // The erase-all goes to the device with the next connect; asked for
    // again before that, it fails without a text.
    if (zutapokArmed_) return false;
    zutapokArmed_ = true;
    return true;
}

// Refuses every request, whatever the levels and key, and makes no library call.
bool QVLTrustZone::sendAuthenticationCommand(HALO_AUTH_LEVEL, HALO_AUTH_LEVEL, const std::vector<std::uint8_t>&,
                                             std::string& err)
{
    return reportError(HALOAPI_ERROR_CODE::ACTION_UNSUPPORTED, err);
}

bool QVLTrustZone::sendParamRequestMasterCpuCommand(HALO_CORE& core, std::string& err)
{
    std::vector<std::uint8_t> option;
    if (!getDeviceOption(N::OPTION_MASTER_CPU, 1, option, err)) return false;
    // Only the lowest bit of the first byte is taken, so 0x03 gives 1. The minimum size of 1 makes
    // the index valid.
    core.value = option[0] & 0x01;
    return true;
}

// The end address belongs to the range: 0x1000 to 0x10FF needs exactly 256 bytes of data. After
// the checks the data goes into an image, which is written and then verified against the device.
bool QVLTrustZone::sendWriteCommand(std::uint32_t start, std::uint32_t end, const std::vector<std::uint8_t>& data,
                                    std::string& err)
{
    const std::uint64_t size = std::uint64_t{end} - start + 1;
    // With end below start the size above has wrapped to a huge number, so the order is tested on
    // its own before the size is used.
    if (end < start || data.size() != size) return reportError(HALOAPI_ERROR_CODE::INVALID_ARGUMENTS, err);
    const QVLFunctions& f = *functions_;
    TemporaryImage image(f);
    if (!image.get()) return reportError(image.failure(), err);
    return callLibrary(err, f.QVLHex_SetData, image.get(), start, static_cast<std::uint32_t>(size), data.data(),
                       N::IMAGE_OVERWRITE) &&
           callLibrary(err, f.QVL_RangeWrite, qvlHandle_, image.get(), start, end, N::RANGE_WRITE_FLAGS) &&
           callLibrary(err, f.QVL_RangeVerify, qvlHandle_, image.get(), start, end, 0u);
}

bool QVLTrustZone::sendReadCommand(std::uint32_t start, std::uint32_t end, std::vector<std::uint8_t>& data,
                                   std::string& err)
{
    const std::uint64_t size = std::uint64_t{end} - start + 1;
    if (end < start) return reportError(HALOAPI_ERROR_CODE::INVALID_ARGUMENTS, err);
    const QVLFunctions& f = *functions_;
    TemporaryImage image(f);
    if (!image.get()) return reportError(image.failure(), err);
    if (!callLibrary(err, f.QVL_RangeRead, qvlHandle_, image.get(), start, end, 0u)) return false;
    // The buffer must have its full size before the copy, because the library fills it through a
    // bare pointer. Until the device has been read, the caller's data stays as it was.
    data.assign(size, 0);
    return callLibrary(err, f.QVLHex_GetData, image.get(), start, static_cast<std::uint32_t>(size), data.data(), 0u);
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
