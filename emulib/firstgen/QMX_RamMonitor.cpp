/*
 * Exposes the RAM monitor calls with C linkage. Each one runs its firstgen counterpart through
 * QmxExport and adds no checks of its own, so masks, pointers and ranges are judged in the
 * firstgen functions.
 */
#include "firstgen/RamMonitor.h"
#include "link/ExportSkeleton.h"

extern "C" {

uint32_t QMXDurraCmd_SetRRMB(uint32_t mask, QMX_RRMB_DATA* blocks)
{
    return QmxExport([&] { return firstgen::SetRRMB(mask, blocks); });
}

uint32_t QMXDurraCmd_GetRRMB(QMX_RRMB_DATA* blocks)
{
    return QmxExport([&] { return firstgen::GetRRMB(blocks); });
}

uint32_t QMXDurraCmd_SetRRMI(uint32_t mask, void* items)
{
    // The cast adds const: the items are read as 32-bit words and not written.
    return QmxExport([&] { return firstgen::SetRRMI(mask, static_cast<const uint32_t*>(items)); });
}

uint32_t QMXDurraCmd_GetRRMD(uint32_t mask, const QMX_RRMD_DATA* request, QMX_RRMD_GET_DATA* result)
{
    return QmxExport([&] { return firstgen::GetRRMD(mask, request, result); });
}

uint32_t QMXDurraCmd_ClrRRML()
{
    return QmxExport(firstgen::ClrRRML);
}

}
