#include <windows.h>

#include "link/EmuDef.h"
#include "link/Session.h"

// The module entry point keeps the library's own handle at process attach;
// the library's folder, where its support files lie, comes from it.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        SetHandle(module);
        InitCurrentPath();
    }
    return TRUE;
}
