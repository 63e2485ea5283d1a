#pragma once

// The calls of the install wrapper that a test cannot let through: the shell
// start, which elevates for "runas", and the task dialog, which waits for a
// user. Tests stand in for them through this interface.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

class WrapSystem {
public:
    virtual ~WrapSystem() = default;
    virtual BOOL ShellExecuteExW(SHELLEXECUTEINFOW& info) = 0;
    virtual HRESULT TaskDialogIndirect(const TASKDIALOGCONFIG& config, int* button) = 0;
};

// The calls in use: the system's own unless a test installed others.
WrapSystem& CurrentWrapSystem();

// Installs the calls a test stands in with for its lifetime; the system's
// own return when it ends.
class ScopedWrapSystem {
public:
    explicit ScopedWrapSystem(WrapSystem& calls);
    ~ScopedWrapSystem();
    ScopedWrapSystem(const ScopedWrapSystem&) = delete;
    ScopedWrapSystem& operator=(const ScopedWrapSystem&) = delete;

private:
    WrapSystem* previous_;
};
