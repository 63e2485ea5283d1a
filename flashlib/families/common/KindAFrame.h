#pragma once

#include <optional>
#include <string>

#include "api/core/Types.h"

class AbstractDriver;

// The framed boot protocol that most device families speak:
//   command  01 LL LL cmd data.. sum 03
//   data     81 LL LL cmd data.. sum 03   (KilnF: 17 when more frames follow)
//   answer   81 LL LL cmd data.. sum 03   (cmd | 0x80: error answer)
// LL is the data count + 1, big-endian; sum is the two's complement of the
// 8-bit sum of the length, command and data bytes. The families differ in a
// few limits and forms, which each command layer states in its KindALayer.
struct KindALayer {
    // Which table turns a device status code into a result code.
    enum StatusColumn : u8 { KILNF, DROV_GEN2, LYXTZ, LYXTZ_B, ORVPZ, HALCYRA };
    // What an error answer carries after its status code.
    enum ErrorForm : u8 {
        STATUS_ONLY,             // the status code alone
        STATUS_ONLY_EXACT,       // the status code alone, in an answer of exactly 7 bytes
        STATUS_WORD_FOR_E5,      // a status word and an address after status 0xE5
        STATUS_WORD_AND_ADDRESS  // a status word and an address after every status
    };
    // Where the data of a command's answer comes from.
    enum AnswerFetch : u8 {
        SECOND_EXCHANGE,  // the answer to an empty data frame of the same command
        SAME_EXCHANGE     // the command's own answer
    };

    StatusColumn column;
    ErrorForm errorForm;
    AnswerFetch answerFetch;
    // Command frames of layers that write only the low length byte carry at
    // most 255 data bytes; longer ones are refused, never sent with a wrong length.
    bool lowByteLength;
    // Layers with a 16-bit length that still refuse a command without answer
    // data of more than 255 data bytes, before anything is sent.
    bool shortPlainCommands;
    // Data frames and answers may end in 0x17 (more frames follow).
    bool continuation;
    // Command whose error-coded 10-byte answer is a blank-range notice; 0 for none.
    u8 blankNoticeCommand;
    // Command whose data frames and answers have the larger limits; 0 for none.
    u8 extendedCommand;
};

extern const KindALayer KINDA_KILNF;
extern const KindALayer KINDA_DROV_GEN2;
extern const KindALayer KINDA_LYXTZ;
extern const KindALayer KINDA_LYXTZ_B;
extern const KindALayer KINDA_ORVPZ;
extern const KindALayer KINDA_HALCYRA;

class KindAFrame {
public:
    static constexpr u8 START_COMMAND = 0x01;
    static constexpr u8 START_DATA = 0x81;
    static constexpr u8 END_LAST = 0x03;
    static constexpr u8 END_MORE = 0x17;
    static constexpr u32 FRAME_OVERHEAD = 6;
    static constexpr u32 HEAD_LENGTH = 6;
    static constexpr u32 COMMAND_DATA_LIMIT_LOW_BYTE = 255;
    static constexpr u32 DATA_LIMIT = 1024;
    static constexpr u32 DATA_LIMIT_EXTENDED = 1040;
    static constexpr u32 ANSWER_LIMIT = DATA_LIMIT + 1;
    static constexpr u32 ANSWER_LIMIT_EXTENDED = DATA_LIMIT_EXTENDED + 1;
    // Room for the largest frame or answer of any layer.
    static constexpr u32 BUFFER_SIZE = DATA_LIMIT_EXTENDED + FRAME_OVERHEAD;

    explicit constexpr KindAFrame(const KindALayer& layer) : layer_(layer) {}

    // Frame builders: the frame's length, or 0 when the request is refused
    // (data missing, or more than the frame form carries).
    u32 CreateCommandFrame(u8 command, u8* frame, const u8* data, u32 length) const;
    u32 CreateDataFrame(u8 command, u8* frame, const u8* data, u32 length, bool last = true) const;

    // Checks a complete answer and turns an error answer into its result code.
    u32 CheckRecvPacket(u8 command, const u8* answer, u32 length) const;
    // Sends one frame and receives its answer, checked as an answer to
    // `command`: the frame's own code where the layer's answers echo it, the
    // opened command where a layer asks for its data with a frame of another code.
    // An answer that names another command is one that came late or twice for
    // an earlier request: it is dropped, and this exchange's own answer is
    // waited for within what is left of the link's time-out.
    u32 SendRecvFrame(AbstractDriver* link, u8 command, const u8* frame, u32 frameLength, u8* answer,
                      u32* answerLength, std::optional<u8> alsoAnswers = std::nullopt) const;
    // Whether a whole answer belongs to the exchange of `command` sent in a
    // frame of `frameCode`: its code is one of the two in its plain or error
    // form, or the one other code the exchange may be answered with.
    static bool AnswersExchange(const u8* answer, u8 command, u8 frameCode, std::optional<u8> alsoAnswers);
    // Completes an answer of which the first `received` bytes (at least the
    // 6-byte head) are in the buffer, and checks it.
    u32 ReceiveAnswer(AbstractDriver* link, u8 command, u8* answer, u32 received, u32* answerLength) const;

    // A command without answer data.
    u32 ProcessCommand(AbstractDriver* link, u8 command, const u8* data, u32 length) const;
    // One data frame.
    u32 ProcessData(AbstractDriver* link, u8 command, const u8* data, u32 length, bool last = true) const;
    // A command whose answer carries exactly `size` data bytes.
    u32 ProcessCommand(AbstractDriver* link, u8 command, const u8* data, u32 length, u8* out, u32 size) const;
    // A command whose answer carries at most `capacity` data bytes.
    u32 ProcessCommand(AbstractDriver* link, u8 command, const u8* data, u32 length, u8* out, u32 capacity,
                       u32* count) const;

    // The result code of a device status, and the detail text of an error answer.
    u32 ConvertStatus(u8 command, u8 status, u32 statusWord) const;
    std::string ErrorDetail(u8 command, u8 status, u32 statusWord, u32 address) const;

    const KindALayer& Layer() const { return layer_; }

private:
    u32 DataLimit(u8 command) const;
    u32 AnswerLimit(u8 command) const;
    u32 BuildFrame(u8 start, u8 command, u8* frame, const u8* data, u32 length, u8 end) const;

    const KindALayer& layer_;
};

// Two's complement of the 8-bit sum of the bytes.
u8 KindAChecksum(const u8* bytes, u32 length);
