/*
 * C entry points that hand their arguments unchanged to the firstgen functions and return their
 * results; nothing is checked here, and the calls other than the two kept-record reads run inside
 * QmxExport.
 */
#include "firstgen/Coverage.h"
#include "link/ExportSkeleton.h"

extern "C" {

uint32_t QMXORVCmd_SetCVM(const QMXORV_CVM_DATA* mode)
{
    return QmxExport([&] { return firstgen::SetCVM(mode); });
}

// The two reads of the kept records leave the pending firmware warning alone.
uint32_t QMXORVCmd_GetCVM(QMXORV_CVM_DATA* mode) { return firstgen::GetCVM(mode); }

uint32_t QMXORVCmd_SetCVB(uint32_t mask, const QMXORV_CVB_DATA* blocks)
{
    return QmxExport([&] { return firstgen::SetCVB(mask, blocks); });
}

uint32_t QMXORVCmd_GetCVB(QMXORV_CVB_DATA* blocks) { return firstgen::GetCVB(blocks); }

// Unlike GetCVM and GetCVB, this read goes through QmxExport.
uint32_t QMXORVCmd_GetCVD0(QMXORVENM_CV_BLKNO block, uint32_t first, uint32_t last, uint32_t* data)
{
    return QmxExport([&] { return firstgen::GetCVD0(block, first, last, data); });
}

uint32_t QMXORVCmd_ClrCVD()
{
    return QmxExport(firstgen::ClrCVD);
}

}
