/*
 * Sets and reads the SCI baud rate and control value, each by one DO_ call inside QmxExport whose
 * answer is returned. The remaining commands return kOk at once.
 */
#include "base/QmxResult.h"
#include "link/ExportSkeleton.h"
#include "link/QMXEmuCmd.h"
#include "mcu/SciPort.h"

extern "C" uint32_t QMXDurraCmd_SetSCIBR(uint32_t baudRate)
{
    // The rate is handed on without a test here, so DO_SetSCIBR alone decides whether it is
    // accepted.
    return QmxExport([&] { return DO_SetSCIBR(baudRate); });
}

extern "C" uint32_t QMXDurraCmd_GetSCIBR(uint32_t* first, uint32_t* second)
{
    return QmxExport([&]() -> uint32_t {
        // Both pointers are needed. If one is null the call is refused before the read, so the
        // other's target is not written either.
        if (first == nullptr || second == nullptr) {
            return qmx::kErrArgument;
        }
        return DO_GetSCIBR(first, second);
    });
}

extern "C" uint32_t QMXDurraCmd_SetSCICTRL(uint16_t control)
{
    return QmxExport([&] { return DO_SetSCICTRL(control); });
}

extern "C" uint32_t QMXDurraCmd_GetSCICTRL(uint16_t* control)
{
    return QmxExport([&]() -> uint32_t {
        // Tested before the call, so DO_GetSCICTRL is never handed a null pointer from here.
        if (control == nullptr) {
            return qmx::kErrArgument;
        }
        return DO_GetSCICTRL(control);
    });
}

// The external port, target power information and external data transfers
// are offered but do nothing; they leave the firmware warning alone.
extern "C" uint32_t QMXDurraCmd_SetEXPORTDIR(void) { return qmx::kOk; }
// Like its neighbours, this returns a constant without entering QmxExport, so its kOk says nothing
// about the target or the link.
extern "C" uint32_t QMXDurraCmd_GetEXPORTDIR(void) { return qmx::kOk; }
extern "C" uint32_t QMXDurraCmd_SetEXPORTLVL(void) { return qmx::kOk; }
extern "C" uint32_t QMXDurraCmd_GetEXPORTLVL(void) { return qmx::kOk; }
extern "C" uint32_t QMXDurraCmd_SetEXPORTPUP(void) { return qmx::kOk; }
extern "C" uint32_t QMXDurraCmd_GetEXPORTPUP(void) { return qmx::kOk; }
extern "C" uint32_t QMXDurraCmd_TGTMCUINF(void) { return qmx::kOk; }
extern "C" uint32_t QMXDurraCmd_TGTMCUON(void) { return qmx::kOk; }
extern "C" uint32_t QMXDurraCmd_SetEXDATAOUT(void) { return qmx::kOk; }
extern "C" uint32_t QMXDurraCmd_GetEXDATAIN(void) { return qmx::kOk; }
extern "C" uint32_t QMXDurraCmd_EXDATAOUTIN(void) { return qmx::kOk; }
extern "C" uint32_t QMXDurraCmd_SetFRMINTERVAL(void) { return qmx::kOk; }
extern "C" uint32_t QMXDurraCmd_SetPKTINTERVAL(void) { return qmx::kOk; }
extern "C" uint32_t QMXDurraCmd_SetEXCONFIG(void) { return qmx::kOk; }
