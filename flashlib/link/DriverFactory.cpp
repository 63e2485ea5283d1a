/*
 * Two switches over the tool number pick the link class, one to create a link and one to list its
 * devices; a tool must be added to both to be found and opened.
 */
#include "link/AbstractDriver.h"

#include "link/Driver_COM.h"
#include "link/Driver_JLink.h"
#include "link/Driver_NoxaVeska.h"
#include "link/Driver_USB.h"

// Maps tool numbers to links. Each link adds its tool here as it is built.
AbstractDriver* AbstractDriver::CreateDriver(u32 tool, u32 protocol, LinkEvents* events)
{
    switch (tool) {
    case TOOL_SERIAL: return new Driver_COM(protocol);
    case TOOL_USB_BOOT: return new Driver_USB();
    case TOOL_NOXA:
    case TOOL_DURRA:
    case TOOL_VESKA:
    // One class serves four tools, so it has to be told which one it stands for.
    case TOOL_VESKA_LITE: return new Driver_NoxaVeska(tool, protocol);
    case TOOL_JLINK: return new Driver_JLink(protocol, events);
    // The caller must expect null here; any other result is a new object that it has to delete.
    default: return nullptr;
    }
}

bool AbstractDriver::GetCommList(u32 tool, u32 maximum, tag_QVL_CommListInfo* records, u32* count)
{
    switch (tool) {
    case TOOL_SERIAL: *count = Driver_COM::GetCommList(maximum, records); return true;
    case TOOL_USB_BOOT: *count = Driver_USB::GetCommList(maximum, records); return true;
    case TOOL_NOXA:
    case TOOL_DURRA:
    case TOOL_VESKA:
    case TOOL_VESKA_LITE: *count = Driver_NoxaVeska::GetCommList(tool, maximum, records); return true;
    case TOOL_JLINK: *count = Driver_JLink::GetCommList(tool, maximum, records); return true;
    // False marks an unknown tool, while a known tool without devices gives true and a count of 0.
    default: *count = 0; return false;
    }
}
