/*
 * Chooses the protocol engine for a session and creates it. Separate switches map a session
 * protocol, a boot code or a device protocol to a ProtEngine value, and CreateEngine turns that
 * value into an object. An installed override replaces the creation of family engines and of the
 * generic connect task, but not of the generic engine.
 */
#include "api/ProtFactory.h"

#include <memory>

#include "api/AbstractProt.h"
#include "api/DeviceInfo.h"
#include "api/Prot_Generic.h"
#include "api/TaskManager.h"
#include "families/generic/Task_Connect_Generic.h"
#include "families/classic/Prot_ORV.h"
#include "families/pyk/Prot_PYK.h"
#include "families/pyk/Prot_PYKCommon.h"
#include "families/pyk/Prot_PYKLP.h"

// Each family adds its engines to the switches below as it joins the library.

namespace {

// Shared by the whole process and not owned: nothing here deletes it, so the object must outlive
// its use. Null selects the built-in classes.
EngineFactoryOverride* g_override = nullptr;

// Protocol number of the sessions whose classic devices take the ORV engine.
constexpr u32 PROTOCOL_GENERIC_ORV = 1;

}  // namespace

void SetEngineFactoryOverride(EngineFactoryOverride* factory)
{
    g_override = factory;
}

ProtEngine EngineForProtocol(u32 protocol)
{
    switch (protocol) {
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 21: return ProtEngine::Generic;
    case 3:
    case 8: return ProtEngine::PYK;
    case 4: return ProtEngine::PYKLP;
    case 9: return ProtEngine::MRL;
    case 10: return ProtEngine::PYKCommon;
    case 30: return ProtEngine::LYXTZ_B;
    default: return ProtEngine::None;
    }
}

ProtEngine EngineForBootCode(u8 bootCode, u32 protocol)
{
    switch (bootCode) {
    case 0xC1:
    // These two codes alone depend on the session protocol: 1 gives ORV, anything else ZANT.
    case 0xC2: return protocol == PROTOCOL_GENERIC_ORV ? ProtEngine::ORV : ProtEngine::ZANT;
    case 0xC3: return ProtEngine::Halcyra0;
    case 0xC4: return ProtEngine::Halcyra1;
    case 0xC5: return ProtEngine::ZANTGen2;
    case 0xC6: return ProtEngine::LYXTZ;
    case 0xC8: return ProtEngine::ORVPZ;
    case 0xC9: return ProtEngine::DrovU;
    case 0xE6: return ProtEngine::ORV;
    default: return ProtEngine::None;
    }
}

ProtEngine EngineForDeviceProtocol(u32 deviceProtocol, u32 protocol)
{
    switch (deviceProtocol) {
    case 3:
    case 14: return ProtEngine::ORV;
    case 20: return ProtEngine::Halcyra0;
    case 21: return ProtEngine::Halcyra1;
    case 30:
    case 31:
    case 32: return ProtEngine::ZANTGen2;
    case 40:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46: return ProtEngine::LYXTZ;
    case 50: return ProtEngine::ORVPZ;
    case 70: return ProtEngine::DrovU;
    case 100: return ProtEngine::SWD_A;
    // Unlike the other two mappings, an unlisted value never ends in None but falls back to ORV or
    // ZANT.
    default: return protocol == PROTOCOL_GENERIC_ORV ? ProtEngine::ORV : ProtEngine::ZANT;
    }
}

AbstractProt* CreateEngine(ProtEngine engine, const FlashSession& session)
{
    if (engine == ProtEngine::Generic) {
        // The unique_ptr frees the task manager if constructing the engine throws. It is released
        // only once the engine exists.
        auto tasks = std::make_unique<TaskManager>(&session);
        auto* generic = new Prot_Generic(&session, tasks.get());
        tasks.release();
        return generic;
    }
    // Tested after the generic case, so an override is never asked for that engine. Without one,
    // engines not named below give null.
    if (g_override != nullptr) return g_override->CreateFamilyEngine(engine, session);
    if (engine == ProtEngine::ORV) return new Prot_ORV(session);
    if (engine == ProtEngine::PYK) return new Prot_PYK(session);
    if (engine == ProtEngine::PYKLP) return new Prot_PYKLP(session);
    if (engine == ProtEngine::PYKCommon) return new Prot_PYKCommon(session);
    return nullptr;
}

AbstractTask* CreateGenericConnectTask(u32 mode, u32 flags, u32 speed, u8* bootCode)
{
    if (g_override != nullptr) return g_override->CreateGenericConnectTask(mode, flags, speed, bootCode);
    return new Task_Connect_Generic(mode, flags, speed, bootCode);
}

// Null has two causes: an unknown protocol, or an engine CreateEngine cannot build, such as MRL
// without an override.
AbstractProt* AbstractProt::CreateProt(u32 protocol, const FlashSession& session)
{
    const ProtEngine engine = EngineForProtocol(protocol);
    return engine == ProtEngine::None ? nullptr : CreateEngine(engine, session);
}

AbstractProt* Prot_Generic::_CreateProtFromProtocol(u32 deviceProtocol, const FlashSession& session) const
{
    // The device type is passed as the protocol number that decides the fallback, so
    // session.device must be set. The mapping never yields Generic, so a generic engine cannot
    // create another one here.
    return CreateEngine(EngineForDeviceProtocol(deviceProtocol, session.device->deviceType), session);
}
