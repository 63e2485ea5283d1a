#pragma once

#include "api/SessionProt.h"

// The engine of the SWD devices programmed through a flash library in their
// RAM, and of their external flash through the external-memory loader.
class Prot_SWD_A : public WritePlanProt {
public:
    explicit Prot_SWD_A(const FlashSession& session) : WritePlanProt(session) {}
    ~Prot_SWD_A() override { tasks_.Clear(); }

#include "api/ProtOperations.inc"

private:
    u32 _WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 areaType, u32 flags) override;
    u32 _RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges,
                             u32 flags) override;
    u32 _RunWritePlan(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges, u32 flags);
    u32 _EraseRanges(const AddressRange& ranges);
    u32 _ReadRanges(HexBuffer& image, const AddressRange& ranges);
};
