#pragma once

#include "api/SessionProt.h"

// The engine of low-power PYK devices, which speak the single-byte boot
// protocol: connect, whole-area erase-and-program and the CRC-16.
class Prot_PYKLP : public SessionProt {
public:
    explicit Prot_PYKLP(const FlashSession& session) : SessionProt(session) {}

#include "api/ProtOperations.inc"
#include "api/ProtWriteOperations.inc"

private:
    u32 _RunChipEP(const HexBuffer& image, const AddressRange& ranges, u32 flags);
};
