// The emulators of tools 10 to 13 are not yet reached in the Windows build:
// the driver reports the missing transport as for an unknown tool.
#include "link/AbstractUsb.h"

AbstractUsb* AbstractUsb::CreateUsb(u32)
{
    return nullptr;
}
