// The framed boot protocol of every command layer that speaks it: a command,
// a data frame and a command with an answer, with the fuzz input as the
// device's answers. The first byte picks the layer, the second the command
// and the exchange.
#include <array>

#include "fakes/FakeClock.h"
#include "families/common/KindAFrame.h"
#include "fuzz/common/AnswerLink.h"

namespace {

const KindALayer* const kLayers[] = {&KINDA_KILNF, &KINDA_DROV_GEN2, &KINDA_LYXTZ,
                                     &KINDA_LYXTZ_B, &KINDA_ORVPZ, &KINDA_HALCYRA};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    fuzz::ByteStream input(data, size);
    const KindAFrame frame(*kLayers[input.Byte() % std::size(kLayers)]);
    const u8 selector = input.Byte();
    const u8 command = input.Byte();
    const u8 payload[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    FakeClock clock;
    fuzz::AnswerLink link;
    link.AnswerFrom(&input);

    std::array<u8, KindAFrame::BUFFER_SIZE> out{};
    const u32 capacity = 1 + input.Byte() * 5;
    u32 count = 0xFFFFFFFF;
    switch (selector % 4) {
    case 0: frame.ProcessCommand(&link, command, payload, sizeof payload); break;
    case 1: frame.ProcessData(&link, command, payload, sizeof payload, (selector & 0x80) != 0); break;
    case 2:
        if (frame.ProcessCommand(&link, command, payload, sizeof payload, out.data(), capacity, &count) == 0)
            FUZZ_CHECK(count <= capacity);
        break;
    case 3: frame.CheckRecvPacket(command, input.Rest(), static_cast<u32>(input.Left())); break;
    }
    return 0;
}
