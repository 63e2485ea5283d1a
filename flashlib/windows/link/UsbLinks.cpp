// The Windows build has no USB transport yet: the emulators of tools 10 to
// 13 and USB direct boot (tool 3) are neither listed nor opened, and their
// drivers report the missing transport as for an unknown tool.
#include "link/AbstractORVUsb.h"
#include "link/AbstractUsb.h"

AbstractUsb* AbstractUsb::CreateUsb(u32)
{
    return nullptr;
}

u32 AbstractUsb::GetCommList(u32, u32, tag_QVL_CommListInfo*)
{
    return 0;
}

AbstractORVUsb* AbstractORVUsb::CreateUsb(u32)
{
    return nullptr;
}

u32 AbstractORVUsb::GetCommList(u32, u32, tag_QVL_CommListInfo*)
{
    return 0;
}
