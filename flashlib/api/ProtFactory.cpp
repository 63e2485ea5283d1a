#include "api/ProtFactory.h"

#include <memory>

#include "api/AbstractProt.h"
#include "api/DeviceInfo.h"
#include "api/Prot_Generic.h"
#include "api/TaskManager.h"
#include "api/core/ApiConstants.h"

ProtEngine EngineForProtocol(u32 protocol)
{
    switch (protocol) {
    case PROTOCOL_GENERIC_ORV:
    case PROTOCOL_GENERIC_ZANT:
    case PROTOCOL_GENERIC_HALCYRA:
    case PROTOCOL_GENERIC_VOKR:
    case PROTOCOL_GENERIC_LYX:
    case PROTOCOL_GENERIC_DROV: return ProtEngine::Generic;
    case PROTOCOL_PYK:
    case PROTOCOL_PYK_ALTERNATE: return ProtEngine::PYK;
    case PROTOCOL_PYKLP: return ProtEngine::PYKLP;
    case PROTOCOL_MRL: return ProtEngine::MRL;
    case PROTOCOL_PYK_COMMON: return ProtEngine::PYKCommon;
    case PROTOCOL_LYXTZ_B: return ProtEngine::LYXTZ_B;
    default: return ProtEngine::None;
    }
}

ProtEngine EngineForBootCode(u8 bootCode, u32 protocol)
{
    switch (bootCode) {
    case 0xC1:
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
    default: return protocol == PROTOCOL_GENERIC_ORV ? ProtEngine::ORV : ProtEngine::ZANT;
    }
}

AbstractProt* CreateEngine(ProtEngine engine, const FlashSession& session)
{
    if (engine == ProtEngine::Generic) {
        return new Prot_Generic(&session, std::make_unique<TaskManager>(&session));
    }
    return CreateFamilyEngine(engine, session);
}

AbstractProt* AbstractProt::CreateProt(u32 protocol, const FlashSession& session)
{
    const ProtEngine engine = EngineForProtocol(protocol);
    return engine == ProtEngine::None ? nullptr : CreateEngine(engine, session);
}

AbstractProt* Prot_Generic::_CreateProtFromProtocol(u32 deviceProtocol, const FlashSession& session) const
{
    return CreateEngine(EngineForDeviceProtocol(deviceProtocol, session.device->deviceType), session);
}
