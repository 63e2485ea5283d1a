/*
 * Stands in for the two system calls of WrapSystem: each call is first copied into a record, then
 * answered from fields the test sets. Strings are copied because the caller's structures may be
 * gone when the test looks; the icon stays a pointer.
 */
#include "fakes/installer/wrap/FakeWrapSystem.h"

namespace {

std::wstring text(PCWSTR value)
{
    return value != nullptr ? std::wstring(value) : std::wstring();
}

}  // namespace

// Auto-reset and signalled from the start, so one wait returns at once and the next one blocks.
FakeWrapSystem::FakeWrapSystem() : ended_(CreateEventW(nullptr, FALSE, TRUE, nullptr)) {}

FakeWrapSystem::~FakeWrapSystem()
{
    CloseHandle(ended_);
}

BOOL FakeWrapSystem::ShellExecuteExW(SHELLEXECUTEINFOW& info)
{
    starts.push_back({info.fMask, info.hwnd, text(info.lpVerb), text(info.lpFile), text(info.lpParameters),
                      info.lpDirectory != nullptr, info.nShow});
    // Cleared first, so a failed start or one without a process leaves null here.
    info.hProcess = nullptr;
    if (!startResult) return FALSE;
    if (handsOutProcess) {
        // A duplicate refers to the same event, so closing it leaves ended_ open.
        DuplicateHandle(GetCurrentProcess(), ended_, GetCurrentProcess(), &handedOut_, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        info.hProcess = handedOut_;
    }
    return TRUE;
}

HRESULT FakeWrapSystem::TaskDialogIndirect(const TASKDIALOGCONFIG& config, int* button)
{
    RecordedDialog shown{config.hwndParent, config.dwFlags, config.dwCommonButtons, text(config.pszWindowTitle),
                         config.pszMainIcon, text(config.pszMainInstruction), config.pszContent != nullptr,
                         {}, config.nDefaultButton};
    for (UINT i = 0; i < config.cButtons; ++i)
        shown.buttons.emplace_back(config.pButtons[i].nButtonID, text(config.pButtons[i].pszButtonText));
    dialogs.push_back(shown);
    *button = chosenButton;
    return dialogResult;
}
