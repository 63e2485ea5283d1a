/*
 * Each command is one exchange with the emulator: _Begin sizes request_ and writes its first two
 * bytes, the Put helpers append the arguments with the high byte first, and _SendRecvPacket sends
 * the request and reads a reply of exactly known length into reply_. A reply counts as accepted
 * when it repeats the head byte and the command code; the status word in it is handed on unjudged,
 * so callers must look at both. The two buffers are members reused by every command, so exchanges
 * on one object must not overlap.
 */
#include "link/BFWCommand.h"

#include <cstring>

#include "link/AbstractUsb.h"

namespace {

constexpr u8 HEAD = 0x28;
// The transport takes 32-bit lengths, while sizes here are computed in 64 bits. ReadMemory with
// count 0x40000000 and unit 4 needs a reply of 0x100000006 bytes, which a cast would shorten to 6;
// the limit refuses it before anything is sent.
constexpr u64 MAX_PACKET = 0xFFFFFFFFu;

// The Put helpers return the position behind what they wrote, so nested calls read from the inside
// out: the innermost call writes the first field.
u8* Put8(u8* p, u8 v)
{
    *p = v;
    return p + 1;
}

u8* Put16(u8* p, u16 v)
{
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
    return p + 2;
}

u8* Put32(u8* p, u32 v)
{
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
    return p + 4;
}

u8* PutBytes(u8* p, const u8* bytes, u64 length)
{
    // The test lets callers pass a null pointer with length 0, which memcpy does not allow.
    if (length != 0) std::memcpy(p, bytes, length);
    return p + length;
}

u16 Get16(const u8* p)
{
    return static_cast<u16>((p[0] << 8) | p[1]);
}

u32 Get32(const u8* p)
{
    // The top byte is widened to u32 first; shifted by 24 as an int, a value from 0x80 up would
    // reach the sign bit.
    return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) | p[3];
}

// Rounds to the nearest whole number by adding a half and cutting off the fraction, so it suits
// only values that are not negative.
u16 Rounded(double value)
{
    return static_cast<u16>(static_cast<u32>(value + 0.5));
}

}  // namespace

BFWCommand::BFWCommand(AbstractUsb& transport) : transport_(transport) {}

// The length must be at least 2 and count the whole request. Resizing may leave bytes of an
// earlier request in place, so the caller has to fill everything behind the code. The returned
// pointer is good only until request_ is resized again.
u8* BFWCommand::_Begin(u8 code, u64 length)
{
    request_.resize(length);
    request_[0] = HEAD;
    request_[1] = code;
    return request_.data() + 2;
}

bool BFWCommand::_SendRecvPacket(u8 code, u64 replyLength, u16* status)
{
    *status = 0;
    if (request_.size() > MAX_PACKET || replyLength > MAX_PACKET) return false;
    if (!transport_.Send(static_cast<u32>(request_.size()), request_.data())) return false;
    reply_.resize(replyLength);
    if (!transport_.Recv(static_cast<u32>(replyLength), reply_.data())) return false;
    // Shorter replies could not hold the head, the code, the status and the two bytes that end
    // even the plain 6-byte reply.
    if (replyLength <= 5 || reply_[0] != HEAD || reply_[1] != code) return false;
    *status = Get16(&reply_[2]);
    return true;
}

// With 4 data bytes the reply is 10 long: data at 2 to 5, status at 6. _SendRecvPacket has by then
// stored the first data bytes as the status, so it is read again from its real place.
bool BFWCommand::_DataFirst(u8 code, u64 dataLength, u16* status)
{
    if (!_SendRecvPacket(code, dataLength + 6, status)) return false;
    *status = Get16(&reply_[2 + dataLength]);
    return true;
}

// Both forms read the same 81-byte record and differ in how they scale the voltages. infoHalf3 is
// filled only in the Veska form and stays 0 otherwise.
bool BFWCommand::_GetEINF(EINFData* data, bool veskaForm, u16* status)
{
    _Begin(0x00, 2);
    if (!_SendRecvPacket(0x00, 81, status)) return false;
    const u8* r = reply_.data();
    EINFData e;
    e.emulatorType = r[4];
    e.revision = Get16(r + 5);
    const u16 rawBus = Get16(r + 8);
    const u16 rawTarget = Get16(r + 13);
    if (veskaForm) {
        // The raw value is taken as 12 bits against 3.3 V behind a divider by two, in units of 10
        // mV: 2048 gives 330, that is 3.30 V.
        e.busVoltage = Rounded(rawBus * 3.3 * (1.0 / 4096) * 2 * 100);
        e.targetVoltage = Rounded(rawTarget * 3.3 * (1.0 / 4096) * 2 * 100);
        e.infoHalf3 = Get16(r + 52);
    } else {
        // Here the reading sits in the upper 10 bits, hence the shift by 6. A raw 0x8000 becomes
        // 512, which gives 281 for the bus with its 80/47 divider and 330 for the target.
        e.busVoltage = Rounded((rawBus >> 6) * 3.3 * (1.0 / 1024) * 80 / 47 * 100);
        e.targetVoltage = Rounded((rawTarget >> 6) * 3.3 * (1.0 / 1024) * 2 * 100);
    }
    e.targetFlag = r[12] != 0;
    e.infoByte = r[15];
    e.infoWord1 = Get32(r + 16);
    e.infoWord2 = Get32(r + 20);
    e.infoHalf1 = Get16(r + 24);
    e.infoHalf2 = Get16(r + 26);
    e.firmwareVersion = Get32(r + 48);
    e.fpgaConfigured = r[72] != 0;
    e.fpgaVersion = Get16(r + 73);
    e.infoHalf4 = Get16(r + 77);
    e.targetPowered = e.targetVoltage > 148;
    *data = e;
    return true;
}

bool BFWCommand::GetEINF_Noxa(EINFData* data, u16* status)
{
    return _GetEINF(data, false, status);
}

bool BFWCommand::GetEINF_Veska(EINFData* data, u16* status)
{
    return _GetEINF(data, true, status);
}

bool BFWCommand::DCNF_Init(u16* status)
{
    Put32(_Begin(0x02, 6), 0);
    return _Simple(status);
}

// The length is widened before the 6 is added so that the sum cannot wrap. A length of 0 builds
// the same six bytes as DCNF_Init.
bool BFWCommand::DCNF_Data(u32 length, const u8* bytes, u16* status)
{
    PutBytes(Put32(_Begin(0x02, 6 + static_cast<u64>(length)), length), bytes, length);
    return _Simple(status);
}

bool BFWCommand::SetUSBT(u32 value, u16* status)
{
    Put32(_Begin(0x06, 6), value);
    return _Simple(status);
}

// The value is stored whenever the reply is accepted, even if the status reports an error; the
// other getters do the same.
bool BFWCommand::GetUSBT(u32* value, u16* status)
{
    _Begin(0x07, 2);
    if (!_SendRecvPacket(0x07, 10, status)) return false;
    *value = Get32(&reply_[4]);
    return true;
}

bool BFWCommand::GetUSBS(u16* value, u16* status)
{
    _Begin(0x08, 2);
    if (!_SendRecvPacket(0x08, 8, status)) return false;
    *value = Get16(&reply_[4]);
    return true;
}

bool BFWCommand::EXTPWR(u8 on, u8 level, u16* status)
{
    Put8(Put8(_Begin(0x0C, 4), on), level);
    return _Simple(status);
}

bool BFWCommand::EXTPWR2(u8 on, u16 voltage, u8 flag, u16* status)
{
    Put8(Put16(Put8(_Begin(0xEE, 6), on), voltage), flag);
    return _Simple(status);
}

bool BFWCommand::GetChksum_Noxa(NoxaDurra_SumData* data, u16* status)
{
    _Begin(0x0D, 2);
    if (!_SendRecvPacket(0x0D, 10, status)) return false;
    data->seed = reply_[4];
    data->reserved1 = reply_[5];
    data->failed = reply_[6];
    data->reserved3 = reply_[7];
    return true;
}

bool BFWCommand::MONPPRG_Init1(u32 id, u16* status)
{
    Put32(_Begin(0x1C, 6), id);
    return _Simple(status);
}

bool BFWCommand::MONPPRG_Init2(u16* status)
{
    _Begin(0x1C, 2);
    return _Simple(status);
}

// Announces the block with a 16-bit 0 and sends it only if that exchange was accepted with status
// 0. Otherwise the result and status of the announcement are returned.
bool BFWCommand::MONPPRG_Send(u32 address, u32 length, const u8* bytes, u16* status)
{
    Put16(_Begin(0x1C, 4), 0);
    const bool announced = _Simple(status);
    if (!announced || *status != 0) return announced;
    // The block itself goes without a head.
    request_.resize(8 + static_cast<u64>(length));
    PutBytes(Put32(Put32(request_.data(), address), length), bytes, length);
    // _Simple would not work here, since it takes the code from request_[1], which now holds an
    // address byte: 0x34 for address 0x12345678.
    return _SendRecvPacket(0x1C, 6, status);
}

bool BFWCommand::MONPPRG_Close(u16* status)
{
    Put16(_Begin(0x1C, 4), 1);
    return _Simple(status);
}

bool BFWCommand::Trans(u8 level, u16* status)
{
    Put8(_Begin(0x1D, 3), level);
    return _Simple(status);
}

// The unit size is a power of two: sizeCode 2 and count 3 mean 12 bytes and a reply of 20. Unlike
// in _DataFirst, the status comes before the data, which starts at offset 6.
bool BFWCommand::CPU_R(u8 sizeCode, u32 count, u32 address, u8* buffer, u16* status)
{
    const u64 length = static_cast<u64>(count) << sizeCode;
    Put32(Put32(Put32(Put8(Put8(_Begin(0xD0, 16), 0), sizeCode), 1), count), address);
    if (!_SendRecvPacket(0xD0, length + 8, status)) return false;
    PutBytes(buffer, &reply_[6], length);
    return true;
}

bool BFWCommand::CPU_W(u8 sizeCode, u32 count, u32 address, const u8* bytes, u16* status)
{
    const u64 length = static_cast<u64>(count) << sizeCode;
    PutBytes(Put32(Put32(Put32(Put8(Put8(_Begin(0xD1, 16 + length), 0), sizeCode), 1), count), address), bytes,
             length);
    return _Simple(status);
}

bool BFWCommand::SetInterface(u16 code, u16* status)
{
    Put16(_Begin(0x61, 4), code);
    return _Simple(status);
}

bool BFWCommand::SetBaudrateCnt(u32 divisor, u16* status)
{
    Put32(_Begin(0x62, 6), divisor);
    return _Simple(status);
}

bool BFWCommand::SetReset(u8 drive, u8 level, u16* status)
{
    Put8(Put8(_Begin(0x60, 4), drive), level);
    return _Simple(status);
}

bool BFWCommand::SetPort(u16 mask, u16 drive, u16 level, u16* status)
{
    Put16(Put16(Put16(_Begin(0x64, 8), mask), drive), level);
    return _Simple(status);
}

bool BFWCommand::GetPort(u16* first, u16* drive, u16* level, u16* input, u16* status)
{
    _Begin(0x65, 2);
    if (!_SendRecvPacket(0x65, 14, status)) return false;
    *first = Get16(&reply_[4]);
    *drive = Get16(&reply_[6]);
    *level = Get16(&reply_[8]);
    *input = Get16(&reply_[10]);
    return true;
}

bool BFWCommand::ExConfig(u8 count, const u16* words, u16* status)
{
    // A count of 255, the largest, makes a request of 513 bytes; with 0 the words are not touched.
    u8* p = Put8(_Begin(0x66, 3 + 2u * count), count);
    for (u8 i = 0; i < count; ++i) p = Put16(p, words[i]);
    return _Simple(status);
}

bool BFWCommand::SetMode(u32 kind, u32 value, u16* status)
{
    Put32(Put32(_Begin(0x67, 10), kind), value);
    return _Simple(status);
}

bool BFWCommand::SendRecv(const u8* send, u16 sendLength, u8* recv, u16 recvLength, u16* status)
{
    PutBytes(Put16(Put16(_Begin(0x68, 6 + static_cast<u64>(sendLength)), sendLength), recvLength), send, sendLength);
    if (!_DataFirst(0x68, recvLength, status)) return false;
    PutBytes(recv, &reply_[2], recvLength);
    return true;
}

// The request carries the bytes to compare with ahead of the bytes to send. The reply starts with
// the number of bytes sent, then the received data, then the status, so for a replyLength of 5 the
// status is at offset 11. A sent count other than sendLength is reported through stopped.
bool BFWCommand::SendRecvBurst(const u8* send, u32 sendLength, u8* recv, u16 replyLength, u16 unit,
                               const u8* expected, bool* stopped, u16* status)
{
    const u8 replyByte = static_cast<u8>(replyLength);
    u8* p = Put8(Put32(Put16(_Begin(0x69, 9 + static_cast<u64>(replyByte) + sendLength), unit), sendLength), replyByte);
    PutBytes(PutBytes(p, expected, replyByte), send, sendLength);
    if (!_SendRecvPacket(0x69, static_cast<u64>(replyLength) + 10, status)) return false;
    const u32 sentCount = Get32(&reply_[2]);
    PutBytes(recv, &reply_[6], replyLength);
    *status = Get16(&reply_[6 + replyLength]);
    *stopped = sentCount != sendLength;
    return true;
}

bool BFWCommand::SetTimeout(u32 milliseconds, u16* status)
{
    Put32(_Begin(0x6B, 6), milliseconds);
    return _Simple(status);
}

bool BFWCommand::GetTimeout(u32* milliseconds, u16* status)
{
    _Begin(0x6C, 2);
    if (!_SendRecvPacket(0x6C, 10, status)) return false;
    *milliseconds = Get32(&reply_[4]);
    return true;
}

bool BFWCommand::SetIntervalTime(u32 dataWait, u32 frameWait, u16* status)
{
    Put32(Put32(_Begin(0x6D, 10), dataWait), frameWait);
    return _Simple(status);
}

bool BFWCommand::JTAGtoSWD(bool toSwd, u16* status)
{
    Put8(_Begin(0x70, 3), toSwd ? 0 : 1);
    return _Simple(status);
}

bool BFWCommand::WriteApDp(u8 reg, bool accessPort, u32 value, u16* status)
{
    Put32(Put8(Put8(_Begin(0x72, 8), reg), accessPort ? 1 : 0), value);
    return _Simple(status);
}

bool BFWCommand::ReadApDp(u8 reg, bool accessPort, u32* value, u16* status)
{
    Put8(Put8(_Begin(0x73, 4), reg), accessPort ? 1 : 0);
    if (!_SendRecvPacket(0x73, 10, status)) return false;
    *value = Get32(&reply_[4]);
    return true;
}

// The unit is a width in bytes, not an exponent as in CPU_W: unit 4 and count 16 give 64 data
// bytes and a request of 75.
bool BFWCommand::WriteMemory(u32 address, u8 unit, u32 count, const u8* bytes, u16* status)
{
    const u64 length = static_cast<u64>(count) * unit;
    PutBytes(Put32(Put8(Put32(_Begin(0x74, 11 + length), address), unit), count), bytes, length);
    return _Simple(status);
}

bool BFWCommand::ReadMemory(u32 address, u8 unit, u32 count, u8* buffer, u16* status)
{
    const u64 length = static_cast<u64>(count) * unit;
    Put32(Put8(Put32(_Begin(0x75, 11), address), unit), count);
    if (!_DataFirst(0x75, length, status)) return false;
    PutBytes(buffer, &reply_[2], length);
    return true;
}
