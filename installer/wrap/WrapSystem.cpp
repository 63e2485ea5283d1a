/*
 * Forwards the wrapper's system calls through one replaceable pointer, which a scope object swaps
 * and later puts back.
 */
#include "wrap/WrapSystem.h"

namespace {

class Win32WrapSystem final : public WrapSystem {
public:
    BOOL ShellExecuteExW(SHELLEXECUTEINFOW& info) override { return ::ShellExecuteExW(&info); }
    HRESULT TaskDialogIndirect(const TASKDIALOGCONFIG& config, int* button) override
    {
        return ::TaskDialogIndirect(&config, button, nullptr, nullptr);
    }
};

Win32WrapSystem systemCalls;
WrapSystem* current = &systemCalls;

}  // namespace

WrapSystem& CurrentWrapSystem()
{
    return *current;
}

// Remembers whatever was current, so nested scopes must end in reverse order.
ScopedWrapSystem::ScopedWrapSystem(WrapSystem& calls) : previous_(current)
{
    current = &calls;
}

ScopedWrapSystem::~ScopedWrapSystem()
{
    current = previous_;
}
