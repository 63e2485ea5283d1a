#include <windows.h>

// The library's process-wide objects are built by static initialisation when
// it is loaded and destroyed at process exit; the entry point has nothing to do.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
