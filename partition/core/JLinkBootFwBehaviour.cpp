/*
 * Looks up the probe library's pin functions once, at construction, and later drives the lines
 * through the stored pointers. A pin call whose pointer is null does nothing and reports nothing.
 * Connect and disconnect each build a fixed-size request record and send it through a setting
 * function fetched from the library's table on every call.
 */
#include "core/JLinkBootFwBehaviour.h"

#include <array>

#include "core/JLinkConstants.h"
#include "core/Utility.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {

template <class F>
F* bind(void* library, const char* name)
{
    return reinterpret_cast<F*>(Utility::getDllFuncAddress(library, name));
}

void call(void (*function)())
{
    if (function != nullptr) function();
}

}  // namespace

// These raw pointers lead into the library, so it must stay loaded for as long as this object is
// used.
JLinkBootFwBehaviour::JLinkBootFwBehaviour(void* library)
    : setTck_(bind<PinCall>(library, "JLINKARM_SetTCK")),
      clrTck_(bind<PinCall>(library, "JLINKARM_ClrTCK")),
      setTms_(bind<PinCall>(library, "JLINKARM_SetTMS")),
      clrTms_(bind<PinCall>(library, "JLINKARM_ClrTMS")),
      getpFunc_(bind<GetpFunc>(library, "JLINK_GetpFunc"))
{
}

void JLinkBootFwBehaviour::pinSettings(const std::uint32_t* request)
{
    if (getpFunc_ == nullptr) return;
    auto* setting = reinterpret_cast<PinSetting*>(getpFunc_(JLink::FUNC_INDEX_PIN_SETTING));
    std::array<std::uint32_t, JLink::PIN_RECORD_WORDS> answer{};
    // Both the answer record and the returned int are dropped, so callers cannot tell whether the
    // setting took effect.
    if (setting != nullptr) setting(request, answer.data());
}

void JLinkBootFwBehaviour::sciConnectPinSettings()
{
    std::array<std::uint32_t, JLink::PIN_RECORD_WORDS> request{};
    request[1] = JLink::PIN_SETTING_WORD1;
    request[5] = JLink::PIN_SETTING_WORD5;
    pinSettings(request.data());
}

void JLinkBootFwBehaviour::sciDisconnectPinSettings()
{
    const std::array<std::uint32_t, JLink::PIN_RECORD_WORDS> request{};
    pinSettings(request.data());
}

void JLinkBootFwBehaviour::setTckLow(bool low)
{
    call(low ? clrTck_ : setTck_);
}

void JLinkBootFwBehaviour::setTmsLow(bool low)
{
    call(low ? clrTms_ : setTms_);
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
