#pragma once

#include <cstdint>

// The Veska's own facilities: the extension-facility configuration, the
// monitor point and the activity LED.

uint32_t DO_SetQynConf(uint8_t configuration);

// Where the monitor-point command finds the points it names: how many there
// are of a kind, and the 16-byte entry of an event number (0 when it is set;
// the kind in byte 13, the address from byte 1).
struct MonitorPointSource {
    uint32_t (*count)(uint8_t kind);
    uint32_t (*entry)(uint8_t eventNumber, uint8_t entry[16]);
};

// The target's byte order as the host set it; with a source, the count of the
// monitor points and each one's number and low 32 address bits follow.
uint32_t DO_SetMonitorPointAddr(uint8_t endian, const MonitorPointSource* points = nullptr);
uint32_t DO_SetACTLED(uint8_t state);
