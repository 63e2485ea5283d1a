#pragma once

#include <cstdint>

#include "memory/QMXMemoryCmd.h"

// The per-area checksums a download close reports.
void ClrResultCheckSum();
// Appends an entry; entries past the record's 16 are not kept.
void AddCheckSumEntry(uint8_t code, uint32_t result, uint32_t sum);
// Reads the programmed flash back and appends the internal-flash entries.
uint32_t SetResultCheckSum();
void GetCheckSum(QMX_DWNP_CHKSUM_DATA* out);
