#pragma once

#include "api/SessionProt.h"

// The engine of PYK devices that speak the framed boot protocol.
class Prot_PYK : public WritePlanProt {
public:
    explicit Prot_PYK(const FlashSession& session) : WritePlanProt(session) {}

#include "api/ProtOperations.inc"

    // The option data of a consolidated image's configuration block.
    static u32 _GetOptionFromConfig(const HexBuffer& image, HexBuffer& options);
    static u32 _BlockNoToStartAddr(u16 block) { return u32{block} * 1024; }

private:
    u32 _WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 area, u32 options) override;
    u32 _RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& range,
                             u32 options) override;
    u32 _RunBlankCheck(const AddressRange& ranges, bool wholeDevice, u32* blank);
    u32 _RunCheckSum(u32 method, u32 start, u32 end, u32* sum);
    bool IsCommon() const;
};
