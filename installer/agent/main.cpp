/*
 * Hands the whole command line to runAgent, whose result becomes the exit code.
 */
#include <windows.h>

#include "agent/PipeAgent.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return runAgent(GetCommandLineW());
}
