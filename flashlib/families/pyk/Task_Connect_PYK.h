#pragma once

#include "api/AbstractTask.h"

// Brings a framed-protocol PYK device into boot mode at the caller's rate,
// answers its ID-code request and describes it from its signature.
class Task_Connect_PYK : public AbstractTask {
public:
    Task_Connect_PYK(u32 rate, u32 flags, bool mode1) : rate_(rate), flags_(flags), mode1_(mode1) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 _RunInternal(const FlashSession& session);
    u32 _AuthenticateID(const FlashSession& session, u32 mhz);

    u32 rate_;
    u32 flags_;
    bool mode1_;
};

// Brings a low-power PYK device into boot mode and sizes its areas.
class Task_Connect_PYKLP : public AbstractTask {
public:
    Task_Connect_PYKLP(u32 flags, bool mode1) : flags_(flags), mode1_(mode1) {}
    u32 Run(const FlashSession& session) override;

private:
    u32 _RunInternal(const FlashSession& session);

    u32 flags_;
    bool mode1_;
};

// Enters boot mode and keeps the device's answer to the mode byte, which
// tells which PYK protocol it speaks (0xFF for a silent device).
class Task_Connect_PYKCommon : public AbstractTask {
public:
    Task_Connect_PYKCommon(u32 rate, u32 flags, bool mode1, u8* answer)
        : rate_(rate), flags_(flags), mode1_(mode1), answer_(answer)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    u32 _RunInternal(const FlashSession& session);

    [[maybe_unused]] u32 rate_;
    u32 flags_;
    bool mode1_;
    u8* answer_;
};
