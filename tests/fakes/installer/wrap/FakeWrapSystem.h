#pragma once

// Stands in for the install wrapper's shell start and task dialog: records
// what the wrapper asked for and answers as the test set it up.
#include "wrap/WrapSystem.h"

#include <string>
#include <utility>
#include <vector>

struct RecordedStart {
    ULONG mask;
    HWND window;
    std::wstring verb;
    std::wstring file;
    std::wstring parameters;
    bool hasDirectory;
    int show;
};

struct RecordedDialog {
    HWND parent;
    TASKDIALOG_FLAGS flags;
    TASKDIALOG_COMMON_BUTTON_FLAGS commonButtons;
    std::wstring title;
    PCWSTR mainIcon;
    std::wstring instruction;
    bool hasContent;
    std::vector<std::pair<int, std::wstring>> buttons;
    int defaultButton;
};

class FakeWrapSystem final : public WrapSystem {
public:
    FakeWrapSystem();
    ~FakeWrapSystem() override;

    BOOL ShellExecuteExW(SHELLEXECUTEINFOW& info) override;
    HRESULT TaskDialogIndirect(const TASKDIALOGCONFIG& config, int* button) override;

    // Answers of the calls.
    BOOL startResult = TRUE;
    bool handsOutProcess = true;
    HRESULT dialogResult = S_OK;
    int chosenButton = 0;

    std::vector<RecordedStart> starts;
    std::vector<RecordedDialog> dialogs;

    // The wrapper gets a copy of this auto-reset event, signalled, as the
    // installer's process: a wait on the copy resets it.
    HANDLE installerEnded() const { return ended_; }
    HANDLE handedOut() const { return handedOut_; }

private:
    HANDLE ended_;
    HANDLE handedOut_ = nullptr;
};
