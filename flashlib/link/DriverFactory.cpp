#include "link/AbstractDriver.h"

#include "link/Driver_COM.h"

// Maps tool numbers to links. Each link adds its tool here as it is built.
AbstractDriver* AbstractDriver::CreateDriver(u32 tool, u32 protocol, EventControl*)
{
    switch (tool) {
    case TOOL_SERIAL: return new Driver_COM(protocol);
    default: return nullptr;
    }
}

bool AbstractDriver::GetCommList(u32 tool, u32 maximum, tag_QVL_CommListInfo* records, u32* count)
{
    switch (tool) {
    case TOOL_SERIAL: *count = Driver_COM::GetCommList(maximum, records); return true;
    default: *count = 0; return false;
    }
}
