#pragma once

#include <cstdint>

#include "memory/QMXMemoryCmd.h"

// The per-area checksums a download close reports.
void ClrResultCheckSum();
// Appends an entry and gives its index; an entry past the record's 16 is
// not kept and gives -1.
int32_t AddCheckSumEntry(uint8_t code, uint32_t result, uint32_t sum);
// Entry `index` gets the code and grows by the sum; its result becomes 0
// when the sums differed. An index of -1 (no entry) changes nothing.
void AddToCheckSumEntry(int32_t index, uint8_t code, uint32_t sum, bool differs);
// Reads the programmed flash back and appends the internal-flash entries.
uint32_t SetResultCheckSum();
void GetCheckSum(QMX_DWNP_CHKSUM_DATA* out);
