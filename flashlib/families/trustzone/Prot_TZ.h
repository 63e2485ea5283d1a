#pragma once

#include "api/SessionProt.h"
#include "families/trustzone/TzFamily.h"
#include "families/trustzone/TzPlan.h"

// The protocol engine of one trust-zone or protect-zone family: every
// operation empties the task manager, queues the tasks it needs and runs them.
template <class F>
class TzProt : public SessionProt {
public:
    explicit TzProt(const FlashSession& session) : SessionProt(session) {}

#include "api/ProtOperations.inc"
#include "api/ProtWriteOperations.inc"
    u32 BootCommand(u32 command, u32 parameter) override;

    // The device as the plan sees it now.
    TzPlan::Device PlanDevice();

private:
    u32 _RunSingle(AbstractTask* task);
    void _Queue(const TzPlan::Step& step, const HexBuffer& image);
    u32 _StoreFirstChecksum(u32 result, u32* sum) const;
};

using Prot_LYXTZ = TzProt<TzFamilyLYXTZ>;
using Prot_LYXTZ_B = TzProt<TzFamilyLYXTZ_B>;
using Prot_ORVPZ = TzProt<TzFamilyORVPZ>;
