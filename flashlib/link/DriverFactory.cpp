#include "link/AbstractDriver.h"

// Maps tool numbers to links. Each link adds its tool here as it is built.
AbstractDriver* AbstractDriver::CreateDriver(u32, u32, EventControl*)
{
    return nullptr;
}

bool AbstractDriver::GetCommList(u32, u32, tag_QVL_CommListInfo*, u32* count)
{
    *count = 0;
    return false;
}
