// Direct-boot USB is not yet reached in the Windows build: no device is
// listed or opened, and the driver reports the missing transport.
#include "link/AbstractORVUsb.h"

AbstractORVUsb* AbstractORVUsb::CreateUsb(u32)
{
    return nullptr;
}

u32 AbstractORVUsb::GetCommList(u32, u32, tag_QVL_CommListInfo*)
{
    return 0;
}
