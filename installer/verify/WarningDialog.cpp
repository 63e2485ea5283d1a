/*
 * Fills in a task dialog that favours leaving, and judges its outcome in a separate function that
 * needs no dialog on screen.
 */
#include "verify/WarningDialog.h"

WarningDialog::WarningDialog()
    : buttons{{kContinueButton, L"Continue\nYou will also need to check the checkbox at the bottom of this dialog"},
              {kExitButton, L"Exit installation"}}
{
    config.cbSize = sizeof config;
    config.dwFlags = TDF_USE_COMMAND_LINKS;
    config.pszWindowTitle = L"Tessaro liftagent";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszMainInstruction = L"Unable to verify installer process is trusted";
    config.pszContent = L"Unable to verify the installer process is trusted. It is recommended that you exit installation";
    config.cButtons = sizeof buttons / sizeof buttons[0];
    config.pButtons = buttons;
    // Enter pressed straight away exits; going on takes a deliberate choice.
    config.nDefaultButton = kExitButton;
    config.pszVerificationText = L"I understand the risks and want to continue";
}

bool warningDialogAccepted(HRESULT result, int button, BOOL verificationChecked)
{
    // Button 1001 with the box clear is refused, and so is 1000 with it ticked.
    return SUCCEEDED(result) && verificationChecked && button == kContinueButton;
}
