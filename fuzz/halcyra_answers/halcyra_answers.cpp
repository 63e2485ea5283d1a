// Device answers to the Halcyra command layer: the first byte picks the
// command, the rest is what the device sends back, read as the command asks
// for it. Nothing may be read past an answer or written past a record or the
// read buffer, and a read must end however the device answers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "families/halcyra/BootHalcyra.h"
#include "fuzz/common/AnswerLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    fuzz::ByteStream answers(data + 1, size - 1);
    fuzz::AnswerLink link;
    link.AnswerFrom(&answers);
    BootHalcyra::Signature signature;
    BootHalcyra::AreaInfo area{};
    u32 crc = 0;
    const std::vector<u8> id(BootHalcyra::ID_CODE_SIZE, 0x3C);
    const std::vector<u8> block(BootHalcyra::WRITE_BLOCK, 0x5A);
    // Exactly the range, so that a sanitizer sees any write past it.
    std::vector<u8> buffer(3000);
    switch (data[0] % 9) {
    case 0: BootHalcyra::Inquiry(link); break;
    case 1: BootHalcyra::GetSignature(link, &signature); break;
    case 2: BootHalcyra::GetSignature_RISCV(link, &signature); break;
    case 3: BootHalcyra::GetAreaInfo(link, 0, &area); break;
    case 4: BootHalcyra::CheckCRC(link, 0, 0xFFFF, &crc); break;
    case 5: BootHalcyra::Read(link, 0x1000, 0x1000 + static_cast<u32>(buffer.size()) - 1, buffer.data()); break;
    case 6: BootHalcyra::CheckIDAuth(link, id.data()); break;
    case 7: BootHalcyra::WriteData(link, static_cast<u32>(block.size()), block.data()); break;
    default: BootHalcyra::AbortSendData(link); break;
    }
    return 0;
}
