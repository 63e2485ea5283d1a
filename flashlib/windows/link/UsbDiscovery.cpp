// The emulator list of the Windows build is not yet read from device setup.
#include "windows/link/UsbDiscovery.h"

#include "link/AbstractUsb.h"

u32 AbstractUsb::GetCommList(u32, u32, tag_QVL_CommListInfo*)
{
    return 0;
}
