#include "link/QMXCoverageCmd.h"

// Coverage and RAM monitoring need the first-generation emulator's FPGA; this
// version answers success without any traffic and without touching the
// pending firmware warning or the caller's records.
extern "C" {
// The first-version library measures coverage and monitors RAM itself.
#ifndef QMX_FIRST_VERSION
uint32_t QMXORVCmd_SetCVM(const QMXORV_CVM_DATA*) { return 0; }
uint32_t QMXORVCmd_GetCVM(QMXORV_CVM_DATA*) { return 0; }
uint32_t QMXORVCmd_SetCVB(uint32_t, const QMXORV_CVB_DATA*) { return 0; }
uint32_t QMXORVCmd_GetCVB(QMXORV_CVB_DATA*) { return 0; }
uint32_t QMXORVCmd_GetCVD0(QMXORVENM_CV_BLKNO, uint32_t, uint32_t, uint32_t*) { return 0; }
uint32_t QMXORVCmd_ClrCVD() { return 0; }
uint32_t QMXDurraCmd_SetRRMB(uint32_t, QMX_RRMB_DATA*) { return 0; }
uint32_t QMXDurraCmd_GetRRMB(QMX_RRMB_DATA*) { return 0; }
uint32_t QMXDurraCmd_SetRRMI(uint32_t, void*) { return 0; }
uint32_t QMXDurraCmd_GetRRMD(uint32_t, const QMX_RRMD_DATA*, QMX_RRMD_GET_DATA*) { return 0; }
uint32_t QMXDurraCmd_ClrRRML() { return 0; }
#endif
}
