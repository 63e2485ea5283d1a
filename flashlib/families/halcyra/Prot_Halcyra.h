#pragma once

#include "api/SessionProt.h"

// The engine of Halcyra devices, which the generic engine hands a device to
// once its boot code names the family. The variant (standard or RISC-V) is
// fixed for the engine's life.
class Prot_Halcyra : public WritePlanProt {
public:
    Prot_Halcyra(const FlashSession& session, bool riscv) : WritePlanProt(session), riscv_(riscv) {}

#include "api/ProtOperations.inc"
    u32 BootCommand(u32 command, u32 parameter) override;

private:
    // A RISC-V device of type 2: CRC checks, and its configuration word written last.
    bool IsType2Device() const;
    u32 _WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 areaType, u32 options) override;
    u32 _RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& range,
                             u32 options) override;
    u32 _RunWritePlan(bool write, bool verify, const HexBuffer& image, const AddressRange& addresses, u32 options);
    u32 _RunCheckSum(u32 first, u32 last, u32* sum);
    u32 RunOne(AbstractTask* task);

    const bool riscv_;
};
