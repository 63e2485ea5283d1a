#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Session-wide values handed over by the host at session start.

void SetWinVersion(const QMX_OS_VERSION& version);
const QMX_OS_VERSION& GetWinVersion();

// The library's module handle as its module entry point received it; the
// Windows build takes the library's folder from it, elsewhere it stays empty.
void SetHandle(void* module);
void* GetHandle();

// 1 while the emulator runs its emulation firmware level.
int32_t GetLevelEML();
void SetLevelEML(int32_t level);

// The host's progress hooks: the count (kept by the library; the first
// version writes it through to the host) and the message buffer of at least
// 256 bytes.
void SetProgressHooks(uint32_t* hostCount, char* hostMessage);
void SetGageCount(uint32_t count);
uint32_t GetGageCount();
void SetMsgGageCount(const char* text);

// Module initialisation aggregators, called by the session start in this order.
void InitErrorData();
void InitQmxIfData();
void InitQmxCmdData();
