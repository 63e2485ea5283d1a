/*
 * Builds the command line for one of two dialog programs from the same message type, text and
 * caption. Both branches offer the same choices, and types they do not know fall back to an error
 * dialog.
 */
#include "core/MessageBoxArguments.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {

std::vector<std::string> zenityArguments(const std::string& text, const std::string& caption, std::uint32_t type)
{
    // "--text=" keeps a text that starts with "-" from being read as an option.
    const std::string width = "--width=400";
    const std::string textArgument = "--text=" + text;
    switch (type) {
    case MESSAGE_BOX_QUESTION: return {"zenity", "--question", width, textArgument};
    case MESSAGE_BOX_INFORMATION: return {"zenity", "--info", width, textArgument};
    case MESSAGE_BOX_WARNING: return {"zenity", "--warning", width, textArgument};
    // A question dialog with renamed buttons, which lets its exit status tell OK from Cancel.
    case MESSAGE_BOX_OK_CANCEL:
        return {"zenity", "--question", "--title=" + caption, width, "--ok-label=OK", "--cancel-label=Cancel",
                textArgument};
    default: return {"zenity", "--error", width, textArgument};
    }
}

std::vector<std::string> xmessageArguments(const std::string& text, const std::string& caption, std::uint32_t type)
{
    std::string title = "Error";
    // Each button is a label and the exit status it produces, so acknowledging gives 0.
    std::string buttons = "Ok:0";
    switch (type) {
    case MESSAGE_BOX_QUESTION:
        title = "Question";
        // Yes must stay 0, the status that callers read as agreement; No ends with 2.
        buttons = "No:2,Yes:0";
        break;
    case MESSAGE_BOX_INFORMATION: title = "Information"; break;
    case MESSAGE_BOX_WARNING: title = "Warning"; break;
    case MESSAGE_BOX_OK_CANCEL:
        title = caption;
        buttons = "OK:0,Cancel:2";
        break;
    // Keeps the error title and the single Ok button set above.
    default: break;
    }
    // The text comes after the options, where xmessage expects its message.
    return {"xmessage", "-center", "-title", title, "-buttons", buttons, text};
}

}  // namespace

std::vector<std::string> messageBoxArguments(MessageBoxProgram program, const std::string& text,
                                             const std::string& caption, std::uint32_t type)
{
    return program == MessageBoxProgram::ZENITY ? zenityArguments(text, caption, type)
                                                : xmessageArguments(text, caption, type);
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
