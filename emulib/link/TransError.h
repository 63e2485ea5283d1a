#pragma once

#include <cstdint>

// The result code of an emulator status word; some rows depend on whether
// the cached emulator is a Veska (type 5). Unknown statuses give 0x7F000003.
uint32_t TransError(uint16_t status);
// The same for a given emulator type, without the cache.
uint32_t TransErrorForType(uint16_t status, uint16_t emulatorType);
