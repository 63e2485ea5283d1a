#pragma once

#include "api/core/AddressRange.h"
#include "api/FlashSession.h"
#include "api/core/Types.h"

class AbstractProt;
class HexBuffer;
class TaskManager;

// The whole programming job of the classic engines in one call: erase,
// write and verify the memory, device and image checksums, the option
// settings and the checksum report, each step through the engine's own
// operations. Returns 0 or the first failing step's result.
u32 RunClassicAutoProcedure(AbstractProt& engine, const FlashSession& session, TaskManager& tasks, u32 mask,
                            const HexBuffer& image, const AddressRange& ranges, u32 sumKind, u32 opts);
