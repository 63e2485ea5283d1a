/*
 * Declares the serial transport in layers: single bytes, the boot ROM download, the frames of a
 * command, and the complete commands built from them. The class consists of constants and static
 * functions and holds no state; link and event sink come in with each call.
 */
#pragma once

#include <vector>

#include "api/core/Types.h"
#include "families/mrl/MRLDevice.h"

// Forward declarations are enough, since the functions take these types by reference.
class AbstractDriver;
class EventControl;

// The boot loader over a serial port: the boot ROM's download of the loader,
// then the loader's framed commands (head, data block under CRC-16, ACK/NAK).
// Internal results are the negative codes below; the ProcessCommand forms
// and UploadBootloader turn them into result codes.
class PINDREL_IF_UART {
public:
    // The codes are negative so that they can't be mistaken for success or for the positive
    // version that GetBootStage returns.
    static constexpr int NOTHING_RECEIVED = -100;
    // Set apart from the others when a command ends: a NAK is a complete answer, so the exchange
    // isn't reported to the link as failed.
    static constexpr int NAK_RECEIVED = -101;
    static constexpr int UNEXPECTED_BYTE = -102;
    static constexpr int CHECKSUM_MISMATCH = -104;
    static constexpr int DOWNLOAD_REFUSED = -105;
    static constexpr int NOT_STX = -106;
    static constexpr int SEND_FAILED = -107;
    static constexpr int LENGTH_MISMATCH = -108;
    static constexpr int VERSION_ZERO = -110;

    static constexpr u8 STX = 0x02;
    static constexpr u8 SOH = 0x01;
    static constexpr u8 ACK = 0x06;
    static constexpr u8 NAK = 0x15;
    static constexpr u32 MAX_DOWNLOAD = 0xAFFFF;

    // One stretch of a data block. It doesn't own its bytes, which must stay valid until
    // SendCommandData returns; a count of 0 is allowed and sends nothing.
    struct WriteBuffer {
        const u8* data;
        u64 count;
    };

    static int SerialReadByte(AbstractDriver& link);
    static int SerialWriteByte(AbstractDriver& link, u8 byte);
    static int GetBootStage(AbstractDriver& link, u32 timeoutMs);
    static int CheckConnectionStatus(AbstractDriver& link);
    static int SendInitialCode(AbstractDriver& link, const u8* code, u32 length);
    static int SendBootloader(AbstractDriver& link, EventControl& events, const std::vector<u8>& image);

    static int CheckReceivedACK(AbstractDriver& link);
    static int SendCommandHeader(AbstractDriver& link, const u8* head, u32 length);
    static int SendCommandData(AbstractDriver& link, const WriteBuffer* pieces, int count);
    static int RecvCommandData(AbstractDriver& link, u8* buffer, u32 length);

    static u32 ConvertQVLErrorCode(int value);
    static u32 UploadBootloader(const FlashSession& session, const std::vector<u8>& image);
    static u32 ProcessCommand(const FlashSession& session, u32 length, const u8* command, bool awaitAck);
    static u32 ProcessCommandWithWriteData(const FlashSession& session, u32 length, const u8* command,
                                           u32 dataLength, const u8* data);
    static u32 ProcessCommandWithReadData(const FlashSession& session, u32 length, const u8* command,
                                          u32 replyLength, u8* reply);
};
