#pragma once

#include "api/core/Result.h"
#include "link/AbstractDriver.h"

// A temporary time-out for a slow exchange: the link's time-out is kept and
// given back on every exit, and a failing restore never replaces the result
// of the exchange.
class TemporaryTimeout {
public:
    explicit TemporaryTimeout(AbstractDriver* link) : link_(link), kept_(link->GetTimeout()) {}
    TemporaryTimeout(AbstractDriver* link, u32 milliseconds) : TemporaryTimeout(link) { Set(milliseconds); }
    ~TemporaryTimeout()
    {
        if (!changed_) return;
        ResultRecordingOff quiet;
        link_->SetTimeout(kept_);
    }
    TemporaryTimeout(const TemporaryTimeout&) = delete;
    TemporaryTimeout& operator=(const TemporaryTimeout&) = delete;

    u32 Set(u32 milliseconds)
    {
        changed_ = true;
        return link_->SetTimeout(milliseconds);
    }

private:
    AbstractDriver* link_;
    u32 kept_;
    bool changed_ = false;
};
