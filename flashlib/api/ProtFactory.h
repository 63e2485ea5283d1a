#pragma once

#include "api/FlashSession.h"
#include "api/core/Types.h"

class AbstractProt;
class AbstractTask;

// The engines the library builds: from the protocol number given to QVL_Open,
// and, under the generic engine, from the boot code a device answers or the
// device protocol code of a loaded parameter file.
enum class ProtEngine {
    None,
    Generic,
    PYK,
    PYKLP,
    PYKCommon,
    MRL,
    LYXTZ_B,
    ORV,
    ZANT,
    Halcyra0,
    Halcyra1,
    ZANTGen2,
    LYXTZ,
    ORVPZ,
    DrovU,
    SWD_A
};

ProtEngine EngineForProtocol(u32 protocol);
// None for a boot code no family answers with.
ProtEngine EngineForBootCode(u8 bootCode, u32 protocol);
ProtEngine EngineForDeviceProtocol(u32 deviceProtocol, u32 protocol);

// A new engine with a task manager of its own, or null while the engine's
// family is not part of the library. The generic engine is the session
// core's own; every other one comes from CreateFamilyEngine.
AbstractProt* CreateEngine(ProtEngine engine, const FlashSession& session);

// The one engine factory, defined by the library's top layer over the family
// layers (and by tests with engines of their own): a family engine, or null
// for a family the library does not hold.
AbstractProt* CreateFamilyEngine(ProtEngine engine, const FlashSession& session);

// The connect task of the generic boot protocol (first, third and second
// connection word, and where it writes the boot code); defined beside
// CreateFamilyEngine.
AbstractTask* CreateGenericConnectTask(u32 mode, u32 flags, u32 speed, u8* bootCode);
