#pragma once

// The dialog that asks the user whether to go on with an installer process
// that failed the publisher check.
#include "verify/TrustSystem.h"

constexpr int kContinueButton = 1001;
constexpr int kExitButton = 1000;

// The dialog's configuration. It points into itself, so it is neither copied
// nor moved.
class WarningDialog {
public:
    WarningDialog();
    WarningDialog(const WarningDialog&) = delete;
    WarningDialog& operator=(const WarningDialog&) = delete;

    TASKDIALOG_BUTTON buttons[2];
    TASKDIALOGCONFIG config{};
};

// Whether the dialog's outcome lets the installation go on: only a dialog
// that ran, with the risk box ticked and "Continue" chosen.
bool warningDialogAccepted(HRESULT result, int button, BOOL verificationChecked);
