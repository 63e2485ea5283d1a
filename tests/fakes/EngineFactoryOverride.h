#pragma once

#include "api/ProtFactory.h"

// Lets tests put engines of their own in place of the family engines and of
// the generic connect task. Linked in place of the library's engine factory.
class EngineFactoryOverride {
public:
    virtual ~EngineFactoryOverride() = default;
    virtual AbstractProt* CreateFamilyEngine(ProtEngine engine, const FlashSession& session) = 0;
    virtual AbstractTask* CreateGenericConnectTask(u32 mode, u32 flags, u32 speed, u8* bootCode) = 0;
};
// With nullptr, no family engine and no connect task is made.
void SetEngineFactoryOverride(EngineFactoryOverride* factory);
