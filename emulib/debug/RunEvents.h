#pragma once

#include <cstdint>

// What run control and the break mode do with the event unit: the event a
// go-to-address run borrows and gives back, and a break-mode change applied
// to the registers of a running run with breaks.

// The pass counter of `event` written as off with count 1.
uint32_t DisableEvCnt(uint32_t event);
// The kept pass counter written back when it counts `event`.
uint32_t RestoreEvCnt(uint32_t event);
// A break combination of only this event's pre-execution bit, checked
// against the kept selector and written.
uint32_t SetGpbBreakCombination(uint32_t event);
// The event enable registers rewritten with their kept values.
uint32_t RewriteEvEnable();
// Break-mode bits 1 (event breaks) and 2 (pre-execution breaks) changed from
// `current` to `mode` while the target runs a run with breaks.
uint32_t ApplyLiveBreakMode(uint32_t current, uint32_t mode);
