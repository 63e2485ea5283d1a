// The argument list of the desktop dialog that shows a modal message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TessaroElectronics::TessaroTrustZoneDebug {

enum class MessageBoxProgram { ZENITY, XMESSAGE };

// Message types; every other value shows an error message.
inline constexpr std::uint32_t MESSAGE_BOX_OK_CANCEL = 1;
inline constexpr std::uint32_t MESSAGE_BOX_QUESTION = 32;
inline constexpr std::uint32_t MESSAGE_BOX_WARNING = 48;
inline constexpr std::uint32_t MESSAGE_BOX_INFORMATION = 64;

// argv of the dialog, program name first. Each text is one entry of its own,
// so it reaches the program unchanged; only the OK/Cancel type shows the
// caption. The dialog exits with status 0 for Yes, OK or a plain acknowledgement.
std::vector<std::string> messageBoxArguments(MessageBoxProgram program, const std::string& text,
                                             const std::string& caption, std::uint32_t type);

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
