/*
 * Turns an engine identifier into a newly allocated engine for a session, and builds the generic
 * connect task in the same way. Both functions hide the concrete classes behind their abstract
 * bases, so callers need none of the family headers. The objects come from new and nothing here
 * keeps them, so ownership passes to the caller.
 */
#include "api/ProtFactory.h"

#include "families/classic/Prot_ORV.h"
#include "families/classic/Prot_ZANT.h"
#include "families/generic/Task_Connect_Generic.h"
#include "families/mrl/Prot_MRL.h"
#include "families/halcyra/Prot_Halcyra.h"
#include "families/pyk/Prot_PYK.h"
#include "families/pyk/Prot_PYKCommon.h"
#include "families/pyk/Prot_PYKLP.h"
#include "families/swd/Prot_SWD_A.h"
#include "families/trustzone/Prot_TZ.h"
#include "families/zant/Prot_ZantGen2Drov.h"

// Each family adds its engines here as it joins the library.

AbstractProt* CreateFamilyEngine(ProtEngine engine, const FlashSession& session)
{
    // An identifier without a case gives null through the default, so the caller must test the
    // result before using it.
    switch (engine) {
    case ProtEngine::ORV: return new Prot_ORV(session);
    case ProtEngine::ZANT: return new Prot_ZANT(session);
    case ProtEngine::PYK: return new Prot_PYK(session);
    case ProtEngine::PYKLP: return new Prot_PYKLP(session);
    case ProtEngine::PYKCommon: return new Prot_PYKCommon(session);
    case ProtEngine::SWD_A: return new Prot_SWD_A(session);
    case ProtEngine::DrovU: return new Prot_DrovU(session);
    case ProtEngine::ZANTGen2: return new Prot_ZANTGen2(session);
    case ProtEngine::MRL: return new Prot_MRL(session);
    // Two identifiers share one class here and differ only in the flag passed to the constructor.
    case ProtEngine::Halcyra0: return new Prot_Halcyra(session, false);
    case ProtEngine::Halcyra1: return new Prot_Halcyra(session, true);
    case ProtEngine::LYXTZ: return new Prot_LYXTZ(session);
    case ProtEngine::LYXTZ_B: return new Prot_LYXTZ_B(session);
    case ProtEngine::ORVPZ: return new Prot_ORVPZ(session);
    default: return nullptr;
    }
}

AbstractTask* CreateGenericConnectTask(u32 mode, u32 flags, u32 speed, u8* bootCode)
{
    // Flags come before speed here, while the exported connect takes speed before flags. All three
    // are u32, so a swapped call would compile without complaint.
    return new Task_Connect_Generic(mode, flags, speed, bootCode);
}
