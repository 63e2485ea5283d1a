#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/QMXVeskaORV2.h"

inline constexpr uint32_t kWritePieceLimit = 512;

// Writes data to start .. end: a word or long unit of the data is its value,
// most significant byte first, laid down in the target's order. A unit that
// reads back differently ends the write with the verify code and the record
// filled.
uint32_t DO_WRITE(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                  const uint8_t* data, QMX_VERIFYERR_DATA* record);
uint32_t MemWrite(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                  const uint8_t* data, QMX_VERIFYERR_DATA* record);
// The engine write of code: every piece by the code write path (no download
// lists, byte order 0 on the wire, read back by chkVerifyCwriteData).
uint32_t MemCodeWrite(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                      const uint8_t* data, QMX_VERIFYERR_DATA* record);
// The byte order a write names on the wire: its area's own, so that the
// data's bytes land as they lie, or 0 whatever the area's order, so that
// they land as a read in byte order 0 gives them back.
enum class WireOrder { Area, Zero };
// The same, straight to target RAM even while a download is open: for the
// library's own work programs and saved work areas, which must be in place
// now rather than at the download's close.
uint32_t MemWriteNow(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                     const uint8_t* data, QMX_VERIFYERR_DATA* record, WireOrder wire = WireOrder::Area);
// Reads units back from start and compares them with the expected bytes.
uint32_t ChkVerifyWriteData(uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, const uint8_t* expected,
                            QMX_VERIFYERR_DATA* record, uint8_t endian);
// The read-back of a code write: by DMA with byte order 0, units assembled
// most significant byte first, a big-endian area's address given where the
// code unit lies.
uint32_t chkVerifyCwriteData(uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, const uint8_t* expected,
                             QMX_VERIFYERR_DATA* record);
// The same for a fill: expected byte k is pattern[k mod period].
uint32_t VerifyBack(uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, const uint8_t* expected,
                    uint32_t period, QMX_VERIFYERR_DATA* record, uint8_t endian);
// The write, fill and code-write exports report a verify mismatch in the
// record alone: the operation stopped there, but its result is 0.
uint32_t VerifyStopAsResult(uint32_t result, const QMX_VERIFYERR_DATA& record);

// Enters a written (or, with a pattern length, filled) part of internal
// flash or of the extra area into its cache, bytes in target address order.
// Data-flash parts are stored with the data-flash clock and read enable set.
uint32_t StoreFlashPart(uint32_t kind, uint32_t at, QMXENM_MACCESS_SIZE size, uint32_t units, const uint8_t* data,
                        uint32_t patternLength);

// Whether the DMA write and fill paths collect RAM and MRAM in the download
// lists now: a download is open and the library is not writing its own data.
bool CollectingForDownload();
// A write over a break instruction in memory puts user code back there: a
// break point in state 3 whose code lies in the part keeps the written byte
// as its saved code byte and goes to state 2, so that its instruction is
// written again. `memory(k)` is byte k of the part's `length` bytes as they
// lie from `at`, in an area of `kind` and byte order `order`. After a part whose command
// failed (`result`), the byte there now decides, read as the read path's
// break hiding reads it (internal flash from its cache): the break
// instruction keeps the entry, any other byte becomes its saved code; an
// entry whose byte cannot be read stays as it is.
void UpdateBreakPoints(uint32_t result, uint32_t at, uint64_t length,
                       const std::function<uint8_t(uint64_t offset)>& memory, uint32_t kind, uint8_t order);

// Set when a write export fails; the download close reports it.
uint32_t GetWriteErrFlg();
void SetWriteErrFlg();
void ClrWriteErrFlg();
void InitQmxIfMcuData_Mem();

// The verify setting of the last write or fill: the flash and MRAM writers
// put the work RAM they saved back with it.
void SetVerifySet(QMXENM_VERIFY_SET verify);
QMXENM_VERIFY_SET GetVerifySet();

// Whether the download brought configuration-area data (a write reached the
// extra area or the MRAM configuration area). The current version always
// answers 1, so its close never warns of missing configuration data.
uint32_t GetExistConfigDwnDataFlg();
void ClrExistConfigDwnDataFlg();
