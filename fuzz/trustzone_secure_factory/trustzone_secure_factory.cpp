// Secure-factory files cut into encrypted-write frames: the input is the
// file a caller loads; a device that takes every frame stands on the line.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "families/trustzone/Task_EncryptedWrite_TZ.h"
#include "fakes/FakeLink.h"
#include "image/HexBuffer.h"
#include "sim/KindACodec.h"

// Loads the input as an image and, if that succeeds, runs the encrypted-write task three times
// over the same image, link and session. The LYXTZ task runs under protocol codes 42 and 44, then
// the ORVPZ task with 44 still set. Task results are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HexBuffer image;
    if (image.LoadFileFromMemory(data, static_cast<u32>(size), 0) != 0) return 0;
    // Declared before the link, whose callback holds it by reference, so it outlives the link.
    std::vector<u8> stream;
    FakeLink link([&stream](const std::vector<u8>& chunk) {
        stream.insert(stream.end(), chunk.begin(), chunk.end());
        std::vector<u8> out;
        // A chunk may complete several frames or none. Bytes of an unfinished frame wait in stream
        // for the next chunk.
        while (auto frame = sim::TakeKindAFrame(stream)) {
            const std::vector<u8> ack = sim::KindAAnswer(frame->command, {0x00});
            out.insert(out.end(), ack.begin(), ack.end());
        }
        return out;
    });
    EventControl events;
    DeviceInfo info;
    FlashSettings settings;
    const FlashSession session{&events, &link, &info, &settings};
    for (u32 code : {42u, 44u}) {
        info.protocolCode = code;
        Task_EncryptedWrite_LYXTZ(image).Run(session);
    }
    Task_EncryptedWrite_ORVPZ(image).Run(session);
    return 0;
}
