/*
 * Defines the engine factory's two functions so that they pass each call on to the override the
 * test has set. The override is not owned here, so it must be unset before it is destroyed.
 */
#include "fakes/EngineFactoryOverride.h"

namespace {

EngineFactoryOverride* g_override = nullptr;

}  // namespace

void SetEngineFactoryOverride(EngineFactoryOverride* factory)
{
    g_override = factory;
}

AbstractProt* CreateFamilyEngine(ProtEngine engine, const FlashSession& session)
{
    return g_override != nullptr ? g_override->CreateFamilyEngine(engine, session) : nullptr;
}

AbstractTask* CreateGenericConnectTask(u32 mode, u32 flags, u32 speed, u8* bootCode)
{
    return g_override != nullptr ? g_override->CreateGenericConnectTask(mode, flags, speed, bootCode) : nullptr;
}
