// How the flash-library back end binds and calls the library's functions.
#pragma once

#include <string>

#include "core/QVLFunctions.h"
#include "core/QVLTrustZone.h"
#include "core/Utility.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Null when no library is loaded or the name is missing.
template <typename Function>
void bindLibraryFunction(void* library, const char* name, Function*& function)
{
    function = reinterpret_cast<Function*>(Utility::getDllFuncAddress(library, name));
}

template <typename Function, typename... Arguments>
bool QVLTrustZone::callLibrary(std::string& err, Function* function, Arguments... arguments)
{
    if (!bound(err, function)) return false;
    if (function(arguments...) == 0) return true;
    getQVLLastError(err);
    return false;
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
