#pragma once

#include <vector>

#include "api/core/Types.h"
#include "families/mrl/MRLDevice.h"

class AbstractDriver;

// The programming firmware over a serial line: the boot ROM's short
// download, then actions in frames of a big-endian length, a CRC-32 and a body.
class CORVANE_IF {
public:
    static constexpr u32 HEAD_SIZE = 6;
    static constexpr u32 MAX_REPLY = 1024;

    static u32 SendInitialCode(AbstractDriver& link, const std::vector<u8>& image, u8 checksum);
    static u32 CalcCRC32L_ISOHDLC(const u8* bytes, u32 length);
    static std::vector<u8> CreatePacketFrame(u8 code, const u8* data, u16 n);
    static std::vector<u8> CreateReadPacketFrame(u8 code, u32 address, u16 count);
    static std::vector<u8> CreateWritePacketFrame(u8 code, u32 address, u16 n, const u8* data);
    static u32 ProcessCommand(const FlashSession& session, const std::vector<u8>& frame, u8* answer,
                              std::vector<u8>& reply);
    static void PaddingTo8ByteAlign(std::vector<u8>& bytes, u8 fill);
};
