#pragma once

#include <memory>

#include "api/SessionProt.h"

// The engine of sessions that do not know which PYK protocol the device
// speaks: the device's answer to the mode byte picks the framed or the
// low-power engine, to which every operation then goes.
class Prot_PYKCommon : public SessionProt {
public:
    explicit Prot_PYKCommon(const FlashSession& session) : SessionProt(session) {}

#include "api/ProtOperations.inc"
#include "api/ProtWriteOperations.inc"
    u32 BootCommand(u32 command, u32 parameter) override;

    // The inner engine for a device protocol code: 2 the low-power engine, any other the framed one.
    static std::unique_ptr<AbstractProt> _CreateProtFromProtocol(u32 code, const FlashSession& session);

    // For inspection: the engine in place, null before the first connect.
    const AbstractProt* GetInnerEngine() const { return inner_.get(); }
    u8 GetModeAnswer() const { return answer_; }

private:
    template <class Call>
    u32 Forward(Call call);

    // Created at the first successful mode entry or set-up; there is no way
    // back: a later connect goes to it whatever the device answers then.
    std::unique_ptr<AbstractProt> inner_;
    u8 answer_ = 0xFF;
};
