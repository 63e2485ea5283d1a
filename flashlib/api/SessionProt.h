#pragma once

#include "api/AbstractProt.h"
#include "api/TaskManager.h"

// A family engine that keeps its own copy of the session record, which names
// the session's parts, and runs its tasks through a task manager of its own.
class SessionProt : public AbstractProt {
protected:
    explicit SessionProt(const FlashSession& session) : session_(session), tasks_(&session_) {}

    // Starts an automatic procedure: `work` becomes every memory area or the
    // caller's ranges normalised, refused when they stride over an area, and
    // the run count and the checksums of an earlier procedure are cleared.
    u32 _StartAutoProcedure(const AddressRange& ranges, u32 flags, AddressRange& work);

    const FlashSession session_;
    TaskManager tasks_;
};

// A family engine whose write and verify, of an area or of address ranges,
// go through one plan that writes, verifies or does both.
class WritePlanProt : public SessionProt {
public:
    u32 Write(const HexBuffer& image, u32 areaType, u32 flags) final;
    u32 Verify(const HexBuffer& image, u32 areaType, u32 flags) final;
    u32 RangeWriteArray(const HexBuffer& image, const AddressRange& ranges, u32 flags) final;
    u32 RangeVerifyArray(const HexBuffer& image, const AddressRange& ranges, u32 flags) final;

protected:
    using SessionProt::SessionProt;

    virtual u32 _WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 areaType, u32 flags) = 0;
    virtual u32 _RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges,
                                     u32 flags) = 0;
};
