/*
 * Binds one shared engine to a family table: the base class receives the session, the engine keeps
 * a reference to the table, and the two subclasses at the end do no more than choose ZANT_DROV or
 * ZANT_GEN2. They add no state or overrides, so a difference between the families belongs in the
 * table.
 */
#pragma once

#include "api/SessionProt.h"
#include "families/zant/ZantFamily.h"

// The one engine of the Drov and ZANT Gen2 families; the family table says
// where the two differ.
class Prot_ZantGen2Drov : public WritePlanProt {
public:
    Prot_ZantGen2Drov(const FlashSession& session, const ZantFamily& family)
        : WritePlanProt(session), family_(family)
    {
    }

#include "api/ProtOperations.inc"
    u32 BootCommand(u32 command, u32 parameter) override;

    u32 GetInputFrequency() const { return inputFrequency_; }
    u32 GetCpuFrequency() const { return cpuFrequency_; }

private:
    u32 _WriteAndVerify(bool write, bool verify, const HexBuffer& image, u32 area, u32 options) override;
    u32 _RangeWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& range,
                             u32 options) override;
    u32 _QueueWriteAndVerify(bool write, bool verify, const HexBuffer& image, const AddressRange& addresses,
                             u32 options);
    u32 _RunSingle(AbstractTask* task);

    // Held by reference, so a table passed in must outlive the engine; the two used below are
    // globals.
    const ZantFamily& family_;
    // Zero until a value is stored.
    u32 inputFrequency_ = 0;
    u32 cpuFrequency_ = 0;
};

class Prot_DrovU : public Prot_ZantGen2Drov {
public:
    explicit Prot_DrovU(const FlashSession& session) : Prot_ZantGen2Drov(session, ZANT_DROV) {}
};

class Prot_ZANTGen2 : public Prot_ZantGen2Drov {
public:
    explicit Prot_ZANTGen2(const FlashSession& session) : Prot_ZantGen2Drov(session, ZANT_GEN2) {}
};
