/*
 * Starts a write or verify of one span with a command, then feeds the image's bytes to the device
 * through one buffer that is reused for each piece.
 */
#include "families/kilnf/KilnFTaskSupport.h"

#include <vector>

#include "families/kilnf/BootKilnF.h"
#include "image/HexBuffer.h"

u32 KilnFSendImage(const FlashSession& session, const Address& r, u32 pieceSize, const HexBuffer& image, bool write)
{
    AbstractDriver* link = session.driver;
    const u32 result =
        write ? BootKilnF::WriteCommand(link, r.start, r.end) : BootKilnF::VerifyCommand(link, r.start, r.end);
    if (result != 0) return result;
    // Sized for one piece, so no count may exceed pieceSize.
    std::vector<u8> buffer(pieceSize);
    return KilnFTransfer(
        session, r, pieceSize,
        [&](u32 start, u32 count, bool last) {
            // A failed image read ends the transfer before this piece is sent.
            const u32 got = image.GetData(start, count, buffer.data(), 0);
            if (got != 0) return got;
            return write ? BootKilnF::WriteData(link, count, buffer.data(), last)
                         : BootKilnF::VerifyData(link, count, buffer.data(), last);
        },
        [&] { BootKilnF::AbortSendData(link, write); });
}
