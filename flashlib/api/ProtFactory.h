#pragma once

#include "api/FlashSession.h"
#include "api/Types.h"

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
// family is not part of the library.
AbstractProt* CreateEngine(ProtEngine engine, const FlashSession& session);

// The connect task of the generic boot protocol (first, third and second
// connection word, and where it writes the boot code).
AbstractTask* CreateGenericConnectTask(u32 mode, u32 flags, u32 speed, u8* bootCode);

// Lets tests put engines of their own in place of the family engines and of
// the generic connect task.
class EngineFactoryOverride {
public:
    virtual ~EngineFactoryOverride() = default;
    virtual AbstractProt* CreateFamilyEngine(ProtEngine engine, const FlashSession& session) = 0;
    virtual AbstractTask* CreateGenericConnectTask(u32 mode, u32 flags, u32 speed, u8* bootCode) = 0;
};
// nullptr restores the library's own engines.
void SetEngineFactoryOverride(EngineFactoryOverride* factory);
