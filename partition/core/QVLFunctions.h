// The flash-programming library's functions that the flash-library back
// end binds, typed by the library's own exported declarations.
#pragma once

#include "api/core/QVL.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Each stays null when the library lacks it.
struct QVLFunctions {
    // decltype does not evaluate its operand, so naming the function here creates no link-time
    // need for the library. The leading :: is required: the member takes the same name, and an
    // unqualified use would change meaning within the struct, which is ill-formed.
    decltype(&::QVL_Open) QVL_Open = nullptr;
    decltype(&::QVL_Close) QVL_Close = nullptr;
    decltype(&::QVL_SetPowerSupply) QVL_SetPowerSupply = nullptr;
    decltype(&::QVL_Connect) QVL_Connect = nullptr;
    decltype(&::QVL_GetBaudrateInfo) QVL_GetBaudrateInfo = nullptr;
    decltype(&::QVL_SetupBaudrate) QVL_SetupBaudrate = nullptr;
    decltype(&::QVL_GetLastError) QVL_GetLastError = nullptr;
    decltype(&::QVL_GetLastErrorString) QVL_GetLastErrorString = nullptr;
    decltype(&::QVL_GetDeviceInfo) QVL_GetDeviceInfo = nullptr;
    decltype(&::QVL_ReadDeviceOption) QVL_ReadDeviceOption = nullptr;
    decltype(&::QVL_WriteDeviceOption) QVL_WriteDeviceOption = nullptr;
    decltype(&::QVL_VerifyDeviceOption) QVL_VerifyDeviceOption = nullptr;
    // Calling through a null pointer is undefined behaviour, so test the very member about to be
    // called; a bound QVL_RangeWrite says nothing about QVL_RangeVerify.
    decltype(&::QVL_RangeWrite) QVL_RangeWrite = nullptr;
    decltype(&::QVL_RangeRead) QVL_RangeRead = nullptr;
    decltype(&::QVL_RangeVerify) QVL_RangeVerify = nullptr;
    decltype(&::QVL_SetConnectInfo) QVL_SetConnectInfo = nullptr;
    decltype(&::QVL_Erase) QVL_Erase = nullptr;
    // Work that needs both QVLHex_Create and QVLHex_Delete should check the two before it starts.
    decltype(&::QVLHex_Create) QVLHex_Create = nullptr;
    decltype(&::QVLHex_Delete) QVLHex_Delete = nullptr;
    decltype(&::QVLHex_GetOption) QVLHex_GetOption = nullptr;
    decltype(&::QVLHex_SetOption) QVLHex_SetOption = nullptr;
    decltype(&::QVLHex_GetOptionSize) QVLHex_GetOptionSize = nullptr;
    decltype(&::QVLHex_SetData) QVLHex_SetData = nullptr;
    decltype(&::QVLHex_GetData) QVLHex_GetData = nullptr;
    // A name absent from QVL.h fails to compile here, whereas one absent from the loaded library
    // shows up only at run time, as null.
    decltype(&::QVL_LoadBootImageFile) QVL_LoadBootImageFile = nullptr;
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
