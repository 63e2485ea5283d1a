#pragma once

#include <cstdint>

#include "memory/QMXMemoryCmd.h"

// The per-area checksums a download close reports.
void ClrResultCheckSum();
// Appends an entry; entries past the record's 16 are not kept.
void AddCheckSumEntry(uint8_t code, uint32_t result, uint32_t sum);
// The last entry gets the code and grows by the sum; its result becomes 0
// when the sums differed.
void AddToLastCheckSumEntry(uint8_t code, uint32_t sum, bool differs);
// Reads the programmed flash back and appends the internal-flash entries.
uint32_t SetResultCheckSum();
void GetCheckSum(QMX_DWNP_CHKSUM_DATA* out);
