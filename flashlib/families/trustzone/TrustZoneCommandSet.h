#pragma once

#include <functional>

#include "api/core/Types.h"
#include "families/common/KindAFrame.h"

class AbstractDriver;

// The signature a trust-zone or protect-zone device answers (41 bytes on the wire).
struct TzSignature {
    static constexpr u32 WIRE_SIZE = 41;
    u32 maxBaudrate = 0;
    u8 areaCount = 0;
    u8 bootCode = 0;
    u8 version[3] = {};  // major, minor, micro
    u8 deviceId[16] = {};
    u8 productName[16] = {};  // not zero-terminated when all 16 are used
};

// One memory area as the device describes it; `reserved` is sent by
// protect-zone devices only and copied as received.
struct TzAreaInfo {
    u8 reserved = 0;
    u8 kind = 0;
    u32 startAddress = 0;
    u32 endAddress = 0;  // inclusive
    u32 eraseUnit = 0;
    u32 writeUnit = 0;
    u32 readUnit = 0;
    u32 sumUnit = 0;
};

// What sets the three trust-zone command layers apart on the wire.
struct TzProtocol {
    KindAFrame frame;
    bool deviceCodesB;   // states and levels travel as variant-B codes
    u32 areaRecordSize;  // 25, or 26 with the leading reserved byte
};

extern const TzProtocol TZ_LYXTZ;
extern const TzProtocol TZ_LYXTZ_B;
extern const TzProtocol TZ_ORVPZ;

// The commands the three layers share, each a static function that takes
// the session's link first and returns a result code.
namespace TzCommands {

constexpr u32 CHALLENGE_SIZE = 16;
constexpr u32 RESPONSE_BLOCK = 32;
constexpr u32 ENCRYPTED_HEADER_V2 = 92;

u32 Command(const TzProtocol& p, AbstractDriver* link, u8 code, const u8* data = nullptr, u32 length = 0);
u32 CommandWithAnswer(const TzProtocol& p, AbstractDriver* link, u8 code, const u8* data, u32 length, u8* out,
                      u32 size);
// A command without data whose answer fills `out`; refused without a place for it.
u32 Query(const TzProtocol& p, AbstractDriver* link, u8 code, u8* out, u32 size);
// How the data behind a command frame goes out: in exactly one data frame
// (longer data is refused), or in frames of at most 1024 bytes, where empty
// data sends no frame (PIECES) or one empty frame (PIECES_OR_EMPTY_FRAME).
enum DataFrames : u8 { ONE_FRAME, PIECES, PIECES_OR_EMPTY_FRAME };
u32 CommandThenData(const TzProtocol& p, AbstractDriver* link, u8 code, const u8* head, u32 headLength,
                    const u8* data, u32 length, DataFrames frames);
// Puts the `length` data bytes from `offset` into `out`; a failure ends the
// transfer before that frame goes out.
using DataSource = std::function<u32(u32 offset, u32 length, u8* out)>;
// The same with the data taken from `source` frame by frame, as each goes out.
u32 CommandThenData(const TzProtocol& p, AbstractDriver* link, u8 code, const u8* head, u32 headLength,
                    const DataSource& source, u32 length, DataFrames frames);

u32 Inquiry(const TzProtocol& p, AbstractDriver* link);
u32 WriteCommand(const TzProtocol& p, AbstractDriver* link, u32 start, u32 end);
u32 WriteData(const TzProtocol& p, AbstractDriver* link, u32 length, const u8* data);
u32 ReadCommand(const TzProtocol& p, AbstractDriver* link, u32 start, u32 end, u32 room, u32* count, u8* buffer);
u32 ReadData(const TzProtocol& p, AbstractDriver* link, u32 room, u32* count, u8* buffer);
u32 Read(const TzProtocol& p, AbstractDriver* link, u32 start, u32 end, u8* buffer);
u32 CheckCRC(const TzProtocol& p, AbstractDriver* link, u32 start, u32 end, u32* crc);
u32 EncryptedWriteCommandV2(const TzProtocol& p, AbstractDriver* link, u32 size, const u8* record);
u32 EncryptedWriteData(const TzProtocol& p, AbstractDriver* link, u32 length, const u8* data);
u32 Verify_UserKey(const TzProtocol& p, AbstractDriver* link, u32 index, u8 keyType);
u32 GetDLMState(const TzProtocol& p, AbstractDriver* link, u8* state, bool withLevel);
u32 SetDLMState(const TzProtocol& p, AbstractDriver* link, u8 target);
u32 Initialize(const TzProtocol& p, AbstractDriver* link, u8 target);
u32 GetProtectionLevel(const TzProtocol& p, AbstractDriver* link, u8* level);
u32 SetProtectionLevel(const TzProtocol& p, AbstractDriver* link, u8 target);
u32 GetAuthenticationLevel(const TzProtocol& p, AbstractDriver* link, u8* level);
u32 Auth_Challenge(const TzProtocol& p, AbstractDriver* link, u8 current, u8 target, u8 mode, u8* challenge,
                   bool isState);
u32 Auth_Response(const TzProtocol& p, AbstractDriver* link, const u8* response, u32 length);
u32 SetBaudrate(const TzProtocol& p, AbstractDriver* link, u32 rate);
u32 GetSignature(const TzProtocol& p, AbstractDriver* link, TzSignature* signature);
u32 GetAreaInfo(const TzProtocol& p, AbstractDriver* link, u8 index, TzAreaInfo* info);
u32 SetBoundary(const TzProtocol& p, AbstractDriver* link, const u16* values);
u32 GetBoundary(const TzProtocol& p, AbstractDriver* link, u16* values);
u32 GetParameter(const TzProtocol& p, AbstractDriver* link, u8 id, bool* set);
u32 AbortSendData(const TzProtocol& p, AbstractDriver* link);
// The request `head` of the layer, then one data frame: certificate and data.
u32 UpdateCodeCertificate(const TzProtocol& p, AbstractDriver* link, const u8* head, u32 headLength,
                          const u8* certificate, u16 certificateLength, const u8* data, u16 dataLength);

// Commands of both LYX variants.
u32 Erase(const TzProtocol& p, AbstractDriver* link, u32 start, u32 end);
u32 Write_Key(const TzProtocol& p, AbstractDriver* link, u8 keyType, const u8* key, u32 length);
u32 Verify_Key(const TzProtocol& p, AbstractDriver* link, u8 keyType);
u32 Write_UserKey(const TzProtocol& p, AbstractDriver* link, u32 index, u8 keyType, u32 length, const u8* key);
u32 SetArcConfig(const TzProtocol& p, AbstractDriver* link, u32 value);
u32 GetArcConfig(const TzProtocol& p, AbstractDriver* link, u32* value);
u32 SetParameter(const TzProtocol& p, AbstractDriver* link, u8 id);

}  // namespace TzCommands

// The shared commands under the names of a layer. Boundaries are five
// 16-bit values b0..b4 in the device's own units.
template <const TzProtocol& P>
class TzCommandSet {
public:
    using Signature = TzSignature;
    using AreaInfo = TzAreaInfo;
    static constexpr u8 AUTHENTICATION_MAC = 0;  // any other mode answers with the key itself

    static u32 Inquiry(AbstractDriver* link) { return TzCommands::Inquiry(P, link); }
    static u32 WriteCommand(AbstractDriver* link, u32 start, u32 end)
    {
        return TzCommands::WriteCommand(P, link, start, end);
    }
    static u32 WriteData(AbstractDriver* link, u32 length, const u8* data)
    {
        return TzCommands::WriteData(P, link, length, data);
    }
    // The read commands place a block in `buffer`, which has room for `room`
    // bytes; a block that does not fit is refused.
    static u32 ReadCommand(AbstractDriver* link, u32 start, u32 end, u32 room, u32* count, u8* buffer)
    {
        return TzCommands::ReadCommand(P, link, start, end, room, count, buffer);
    }
    static u32 ReadData(AbstractDriver* link, u32 room, u32* count, u8* buffer)
    {
        return TzCommands::ReadData(P, link, room, count, buffer);
    }
    // `buffer` holds end - start + 1 bytes.
    static u32 Read(AbstractDriver* link, u32 start, u32 end, u8* buffer)
    {
        return TzCommands::Read(P, link, start, end, buffer);
    }
    static u32 CheckCRC(AbstractDriver* link, u32 start, u32 end, u32* crc)
    {
        return TzCommands::CheckCRC(P, link, start, end, crc);
    }
    static u32 EncryptedWriteData(AbstractDriver* link, u32 length, const u8* data)
    {
        return TzCommands::EncryptedWriteData(P, link, length, data);
    }
    static u32 Verify_UserKey(AbstractDriver* link, u32 index, u8 keyType)
    {
        return TzCommands::Verify_UserKey(P, link, index, keyType);
    }
    static u32 GetDLMState(AbstractDriver* link, u8* state, bool withLevel)
    {
        return TzCommands::GetDLMState(P, link, state, withLevel);
    }
    static u32 SetDLMState(AbstractDriver* link, u8 target) { return TzCommands::SetDLMState(P, link, target); }
    static u32 Initialize(AbstractDriver* link, u8 target) { return TzCommands::Initialize(P, link, target); }
    static u32 GetProtectionLevel(AbstractDriver* link, u8* level)
    {
        return TzCommands::GetProtectionLevel(P, link, level);
    }
    static u32 SetProtectionLevel(AbstractDriver* link, u8 target)
    {
        return TzCommands::SetProtectionLevel(P, link, target);
    }
    static u32 GetAuthenticationLevel(AbstractDriver* link, u8* level)
    {
        return TzCommands::GetAuthenticationLevel(P, link, level);
    }
    static u32 Auth_Response(AbstractDriver* link, const u8* response, u32 length)
    {
        return TzCommands::Auth_Response(P, link, response, length);
    }
    static u32 SetBaudrate(AbstractDriver* link, u32 rate) { return TzCommands::SetBaudrate(P, link, rate); }
    static u32 GetSignature(AbstractDriver* link, Signature* signature)
    {
        return TzCommands::GetSignature(P, link, signature);
    }
    static u32 GetAreaInfo(AbstractDriver* link, u8 index, AreaInfo* info)
    {
        return TzCommands::GetAreaInfo(P, link, index, info);
    }
    static u32 SetBoundary(AbstractDriver* link, u16 b0, u16 b1, u16 b2, u16 b3, u16 b4)
    {
        const u16 values[5] = {b0, b1, b2, b3, b4};
        return TzCommands::SetBoundary(P, link, values);
    }
    static u32 GetBoundary(AbstractDriver* link, u16* b0, u16* b1, u16* b2, u16* b3, u16* b4)
    {
        u16 values[5] = {};
        const u32 result = TzCommands::GetBoundary(P, link, values);
        if (result != 0) return result;
        *b0 = values[0];
        *b1 = values[1];
        *b2 = values[2];
        *b3 = values[3];
        *b4 = values[4];
        return 0;
    }
    static u32 GetParameter(AbstractDriver* link, u8 id, bool* set) { return TzCommands::GetParameter(P, link, id, set); }
    static u32 AbortSendData(AbstractDriver* link) { return TzCommands::AbortSendData(P, link); }
};

// The shared commands plus those both LYX variants have.
template <const TzProtocol& P>
class TzLyxCommandSet : public TzCommandSet<P> {
public:
    static u32 Erase(AbstractDriver* link, u32 start, u32 end) { return TzCommands::Erase(P, link, start, end); }
    static u32 Write_Key(AbstractDriver* link, u8 keyType, const u8* key, u32 length)
    {
        return TzCommands::Write_Key(P, link, keyType, key, length);
    }
    static u32 Verify_Key(AbstractDriver* link, u8 keyType) { return TzCommands::Verify_Key(P, link, keyType); }
    // The key goes out in frames of at most 1024 bytes; an empty key as one empty frame.
    static u32 Write_UserKey(AbstractDriver* link, u32 index, u8 keyType, u32 length, const u8* key)
    {
        return TzCommands::Write_UserKey(P, link, index, keyType, length, key);
    }
    static u32 SetArcConfig(AbstractDriver* link, u32 value) { return TzCommands::SetArcConfig(P, link, value); }
    static u32 GetArcConfig(AbstractDriver* link, u32* value) { return TzCommands::GetArcConfig(P, link, value); }
    static u32 SetParameter(AbstractDriver* link, u8 id) { return TzCommands::SetParameter(P, link, id); }
};
