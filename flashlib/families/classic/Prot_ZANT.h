#pragma once

#include "api/SessionProt.h"
#include "families/classic/ZantReservedWindows.h"

// The engine of classic ZANT devices in boot mode: KilnF flash driven with
// the KilnF tasks, the ICU area and the reserved KPX windows kept out of the
// memory operations, and the configuration of KPX devices written from
// ROM-mode images.
class Prot_ZANT : public SessionProt {
public:
    explicit Prot_ZANT(const FlashSession& session) : SessionProt(session) {}

#include "api/ProtOperations.inc"
#include "api/ProtWriteOperations.inc"
    u32 BootCommand(u32 command, u32 parameter) override;

private:
    ZantDeviceFacts _GetDeviceFacts() const;
    // Leaves the windows of the selected kinds out of `ranges`; true when the list changed.
    bool _RemoveSpecialArea(u32 kinds, AddressRange& ranges) const;
    u32 _WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 area, u32 opts);
    u32 _RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges, u32 opts);
    void _QueueMemoryWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& ranges,
                                    u32 opts);
    u32 _RangeCheckSum(u32 kind, const Address& range, u32* sum);

    u32 inputFrequency_ = 0;
    u32 systemClock_ = 0;
};
