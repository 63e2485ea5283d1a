/*
 * Speaks the boot-mode protocol with a device: it frames commands, waits for the answers, checks
 * them and turns error replies into messages. Connecting sets up the line, reads the boot code and
 * derives the device type, whose behaviour object then decides buffer layouts and supported
 * commands. Most requests run through processCommandAndSend into sendCommandReceiveData, which
 * matches one reply to one packet. A failed exchange sets readOffUntil_, and the next exchange
 * first reads off late bytes until that time, so that they are not taken for its own answer.
 */
#include "core/PartnerTessaroTrustZone.h"

#include <cryptopp/aes.h>
#include <cryptopp/cmac.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "core/BootPacketConstants.h"
#include "core/CoreConstants.h"
#include "core/IPal.h"
#include "core/Utility.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

using namespace BootPacket;
using Code = HALOAPI_ERROR_CODE;

namespace {

// Writes eight bytes, the start address first. The end address is inclusive, as the byte counts of
// the read and write commands show.
void addressPair(std::uint32_t start, std::uint32_t end, std::uint8_t* out)
{
    Utility::dwordToByte(start, out);
    Utility::dwordToByte(end, out + 4);
}

}  // namespace

PartnerTessaroTrustZone::PartnerTessaroTrustZone() = default;

PartnerTessaroTrustZone::PartnerTessaroTrustZone(const std::string& dllPath, HALO_LANGUAGE language,
                                                 const std::string& baseDirectory)
    : TessaroTrustZone(dllPath, language)
{
    if (!baseDirectory.empty()) setBaseDirectory(baseDirectory);
}

// Lays out start byte, two length bytes, command, data, sum and end byte, and returns the total
// size. With 8 data bytes the length field holds 9, the sum lands in out[12] and the end byte in
// out[13], 14 bytes in all. The caller provides the room.
unsigned int PartnerTessaroTrustZone::createPacket(std::uint8_t start, std::uint8_t command, std::uint8_t* out,
                                                   const std::uint8_t* data, unsigned int n)
{
    // 0 means that no packet was built; sendCommandReceiveData refuses such a length, so callers
    // can pass the result on unchecked.
    if (out == nullptr || (n > 0 && data == nullptr)) return 0;
    if (start == COMMAND_START && n > MAX_COMMAND_DATA) return 0;
    if (start == DATA_START && n > MAX_DATA_PACKET_DATA) return 0;
    out[0] = start;
    // The length field counts the command byte along with the data.
    Utility::wordToByte(static_cast<std::uint16_t>(n + 1), out + 1);
    out[3] = command;
    if (n > 0) std::memcpy(out + 4, data, n);
    // The sum runs from the length field to the last data byte and leaves out the start byte.
    out[4 + n] = Utility::calculatePacketSum(out + 1, n + 3);
    out[5 + n] = END_BYTE;
    return n + FRAME_OVERHEAD;
}

unsigned int PartnerTessaroTrustZone::createCommandPacket(std::uint8_t command, std::uint8_t* out,
                                                          const std::uint8_t* data, unsigned int n)
{
    return createPacket(COMMAND_START, command, out, data, n);
}

// Builds a data packet, which also travels from host to device: write blocks, the authentication
// response and the request for more read data use it.
unsigned int PartnerTessaroTrustZone::createResponsePacket(std::uint8_t command, std::uint8_t* out,
                                                           const std::uint8_t* data, unsigned int n)
{
    return createPacket(DATA_START, command, out, data, n);
}

void PartnerTessaroTrustZone::sleepInMs(unsigned int ms)
{
    IPal::get()->SleepMs(ms);
}

// Sends the bytes if there are any, then collects exactly receiveLength bytes. A null send pointer
// makes it a pure receive, which is how the rest of a reply is fetched. The time-out covers the
// whole reception, not the single byte.
bool PartnerTessaroTrustZone::basicSendReceive(const std::uint8_t* send, int sendLength, std::uint8_t* receive,
                                               int receiveLength, int timeoutMs, std::string& err)
{
    if (send != nullptr && sendLength > 0 && writeData(send, static_cast<unsigned int>(sendLength), err) < 0) {
        return false;
    }
    IPal* pal = IPal::get();
    const std::uint64_t started = pal->GetUptimeMs();
    int received = 0;
    while (received < receiveLength) {
        const int n = readData(receive + received, 1, err);
        if (n < 0) return false;
        // Moves on by the one byte asked for even if the transport reports more; a read of 0 bytes
        // leaves the position alone and the loop polls again.
        received += std::min(n, 1);
        // Also after the read that completes the reception: late data is a time-out.
        if (pal->GetUptimeMs() - started > static_cast<std::uint64_t>(timeoutMs)) {
            return reportError(Code::RECEIVE_TIMEOUT, err);
        }
    }
    return true;
}

int PartnerTessaroTrustZone::readAvailable(std::uint8_t* buffer, unsigned int length, std::string& err)
{
    return readData(buffer, length, err);
}

// Reads and discards input until the line is quiet. After a clean exchange the first empty read
// normally ends it; after a failed one it keeps polling until readOffUntil_, since an answer may
// still arrive.
void PartnerTessaroTrustZone::dropStaleInput()
{
    IPal* pal = IPal::get();
    const std::uint64_t quietFrom = std::max(pal->GetUptimeMs(), readOffUntil_);
    std::array<std::uint8_t, STALE_INPUT_CHUNK> dropped{};
    std::string ignored;
    for (;;) {
        const int n = readAvailable(dropped.data(), STALE_INPUT_CHUNK, ignored);
        // A read error ends the clearing without a report, because the text in ignored is dropped.
        if (n < 0) return;
        const std::uint64_t now = pal->GetUptimeMs();
        // An empty read ends the loop once quietFrom is reached. A line that never stops
        // delivering ends it STALE_INPUT_LIMIT_MS later, so the loop cannot run forever.
        if (n == 0 ? now >= quietFrom : now >= quietFrom + STALE_INPUT_LIMIT_MS) return;
    }
}

// Only notes the time until which late bytes are expected; the reading off happens in the
// dropStaleInput call of the next exchange.
void PartnerTessaroTrustZone::exchangeFailed()
{
    readOffUntil_ = IPal::get()->GetUptimeMs() + STALE_ANSWER_GRACE_MS;
}

// Fetches a reply in two steps, since its size is known only from the length field in its head.
// headTimeoutMs limits the first step; the remainder gets REPLY_TIMEOUT_MS of its own.
bool PartnerTessaroTrustZone::receiveReply(const std::uint8_t* packet, unsigned int length, std::uint8_t* reply,
                                           unsigned int& replyLength, int headTimeoutMs, std::string& err)
{
    // SWD uses a head size of its own, which is why bootMode_ must be set before the first
    // exchange.
    const unsigned int header = bootMode_ == HALO_BOOT_MODE::SWD ? HEADER_SIZE_WORDS : HEADER_SIZE;
    if (!basicSendReceive(packet, static_cast<int>(length), reply, static_cast<int>(header), headTimeoutMs, err)) {
        return false;
    }
    if (reply[0] != DATA_START) return reportError(Code::CORRUPTED_DATA, err);
    const unsigned int declared = Utility::byteToWord(reply + 1);
    // A length of 0 would leave no room for the command byte.
    if (declared == 0 || declared > MAX_REPLY_LENGTH_FIELD) return reportError(Code::CORRUPTED_DATA, err);
    // The five further bytes are the start byte, two length bytes, the sum and the end byte: a
    // declared length of 2 makes a reply of 7. As 0 is refused above, a reply has at least 6
    // bytes, which the index arithmetic in isWholePacket relies on.
    replyLength = declared + 5;
    // The head may already hold the complete reply, and then nothing more is read.
    return replyLength <= header ||
           basicSendReceive(nullptr, 0, reply + header, static_cast<int>(replyLength - header), REPLY_TIMEOUT_MS, err);
}

// Sends one packet and returns its own reply, checked. The reply buffer must have
// REPLY_BUFFER_SIZE bytes, whatever length is expected, and replyLength is meaningful only when
// the result is true.
bool PartnerTessaroTrustZone::sendCommandReceiveData(std::uint8_t command, const std::uint8_t* packet,
                                                     unsigned int length, std::uint8_t* reply,
                                                     unsigned int& replyLength, std::string& err)
{
    if (packet == nullptr || reply == nullptr || length < FRAME_OVERHEAD) {
        return reportError(Code::INVALID_ARGUMENTS, err);
    }
    // Every packet is answered once: what is on the line before it goes out
    // answers an earlier one, and would be taken for its reply.
    dropStaleInput();
    IPal* pal = IPal::get();
    // Taken after the stale input is gone, so the time spent on clearing does not shorten the wait
    // for the reply.
    const std::uint64_t sentAt = pal->GetUptimeMs();
    // Bytes beyond a short reply are then 0 and not remains of an earlier one.
    std::memset(reply, 0, REPLY_BUFFER_SIZE);
    bool received = receiveReply(packet, length, reply, replyLength, REPLY_TIMEOUT_MS, err);
    // A whole reply that names another command came late or twice for an
    // earlier packet: it is dropped, and this packet's own is waited for
    // within what is left of its time-out.
    while (received && isWholePacket(reply, replyLength) && !namesCommand(command, reply)) {
        const std::uint64_t waited = pal->GetUptimeMs() - sentAt;
        if (waited >= static_cast<std::uint64_t>(REPLY_TIMEOUT_MS)) {
            received = reportError(Code::RECEIVE_TIMEOUT, err);
            break;
        }
        std::memset(reply, 0, REPLY_BUFFER_SIZE);
        // The null packet means that nothing is sent again. The remaining time is at least 1 ms,
        // as the test above has ended the loop otherwise.
        received = receiveReply(nullptr, 0, reply, replyLength, static_cast<int>(REPLY_TIMEOUT_MS - waited), err);
    }
    if (received && verifyReceivedPacket(command, reply, replyLength, err)) return true;
    // An error reply is a whole answer; any other failure may leave the rest
    // of one, or one still to come, on the line.
    if (!received || !isWholePacket(reply, replyLength)) exchangeFailed();
    return false;
}

// A reply belongs to a command if it repeats the command byte, plain or with the error flag set.
bool PartnerTessaroTrustZone::namesCommand(std::uint8_t command, const std::uint8_t* reply)
{
    return reply[3] == command || reply[3] == static_cast<std::uint8_t>(command | ERROR_FLAG);
}

// For a reply of 7 bytes the sum covers reply[1] to reply[4] and must equal reply[5], with the end
// byte in reply[6]. The length must include the full frame, or the subtractions would wrap around.
bool PartnerTessaroTrustZone::isWholePacket(const std::uint8_t* reply, unsigned int length)
{
    return Utility::calculatePacketSum(reply + 1, length - 3) == reply[length - 2] && reply[length - 1] == END_BYTE;
}

// Rejects damaged packets and error replies. The command byte of a good reply is not compared
// here, because the loop in sendCommandReceiveData has already dropped replies to other commands.
bool PartnerTessaroTrustZone::verifyReceivedPacket(std::uint8_t command, const std::uint8_t* reply,
                                                   unsigned int length, std::string& err)
{
    if (!isWholePacket(reply, length)) return reportError(Code::CORRUPTED_DATA, err);
    if (reply[3] == static_cast<std::uint8_t>(command | ERROR_FLAG)) {
        // In an error reply the status is the first data byte and the detail the four bytes after
        // it.
        err = getBootErrorMessage(reply[4], Utility::byteToDword(reply + 5));
        return false;
    }
    return true;
}

// Maps the device status to a message in the current language. Statuses without a case keep
// DEVICE_UNKNOWN, and for failures the raw status is appended, so it stays readable either way.
std::string PartnerTessaroTrustZone::getBootErrorMessage(std::uint8_t status, std::uint32_t detail)
{
    Code code = Code::DEVICE_UNKNOWN;
    switch (status) {
    case STATUS_OK: code = Code::SUCCESS; break;
    case STATUS_UNSUPPORTED_COMMAND: code = Code::DEVICE_UNSUPPORTED_COMMAND; break;
    case STATUS_PACKET_ERROR:
    case STATUS_CHECKSUM_ERROR: code = Code::DEVICE_TRANSMISSION_DATA; break;
    case STATUS_PARAMETER_ERROR: code = Code::DEVICE_PARAMETER; break;
    case STATUS_ACCEPTANCE_ERROR: code = Code::DEVICE_COMMAND_ACCEPTANCE; break;
    case STATUS_DLM_UNMATCHED: code = Code::DEVICE_DLM_UNMATCHED; break;
    case STATUS_PROTECTION_ERROR:
    case STATUS_PROTECTION_ERROR_2: code = Code::DEVICE_PROTECTION; break;
    case STATUS_FLASH_ERROR:
        // The fatal value is compared as a whole before single bits are tested. If several bits
        // are set, erase wins over write and write over sequencer; with none of them the error
        // counts as fatal.
        if (detail == DETAIL_FATAL) code = Code::DEVICE_FLASH_FATAL;
        else if ((detail & DETAIL_ERASE) != 0) code = Code::DEVICE_ERASURE;
        else if ((detail & DETAIL_WRITE) != 0) code = Code::DEVICE_WRITE;
        else if ((detail & DETAIL_SEQUENCER) != 0) code = Code::DEVICE_SEQUENCER;
        else code = Code::DEVICE_FLASH_FATAL;
        break;
    default: break;
    }
    std::string text = getErrorHandler().getErrorMessage(code, getLanguage());
    if (status != STATUS_OK) {
        // One byte gives at most two hex digits, so the buffer has room to spare: 0xC3 becomes
        // "c3".
        char hex[8];
        std::snprintf(hex, sizeof(hex), "%x", status);
        text += BOOT_CODE_ERROR_SUFFIX;
        text += hex;
    }
    return text;
}

// The reply is still awaited and verified; only its data is not handed to the caller.
bool PartnerTessaroTrustZone::sendPacketWithoutReceivingData(std::uint8_t command, const std::uint8_t* packet,
                                                             unsigned int length, std::string& err)
{
    std::array<std::uint8_t, REPLY_BUFFER_SIZE> reply{};
    unsigned int replyLength = 0;
    return sendCommandReceiveData(command, packet, length, reply.data(), replyLength, err);
}

// For commands whose answer has a fixed size of m data bytes. The caller's buffer is written only
// after all checks, so a failure leaves it untouched.
bool PartnerTessaroTrustZone::processCommandAndSend(std::uint8_t command, const std::uint8_t* data, unsigned int n,
                                                    std::uint8_t* reply, unsigned int m, std::string& err)
{
    std::array<std::uint8_t, COMMAND_PACKET_SIZE> packet{};
    std::array<std::uint8_t, REPLY_BUFFER_SIZE> answer{};
    unsigned int answerLength = 0;
    const unsigned int length = createCommandPacket(command, packet.data(), data, n);
    if (!sendCommandReceiveData(command, packet.data(), length, answer.data(), answerLength, err)) return false;
    // An intact reply of another size is refused: with m = 1 the reply must have 7 bytes.
    if (answerLength != m + FRAME_OVERHEAD) {
        exchangeFailed();
        return reportError(Code::CORRUPTED_DATA, err);
    }
    std::memcpy(reply, answer.data() + 4, m);
    return true;
}

// For commands where success is all that matters; the size of the reply is not checked.
bool PartnerTessaroTrustZone::processCommandAndSend(std::uint8_t command, const std::uint8_t* data, unsigned int n,
                                                    std::string& err)
{
    std::array<std::uint8_t, COMMAND_PACKET_SIZE> packet{};
    const unsigned int length = createCommandPacket(command, packet.data(), data, n);
    return sendPacketWithoutReceivingData(command, packet.data(), length, err);
}

// The counterpart for data packets, which may carry up to MAX_DATA_PACKET_DATA bytes and so need
// the larger buffer.
bool PartnerTessaroTrustZone::processResponseAndSend(std::uint8_t command, const std::uint8_t* data, unsigned int n,
                                                     std::string& err)
{
    std::array<std::uint8_t, DATA_PACKET_SIZE> packet{};
    const unsigned int length = createResponsePacket(command, packet.data(), data, n);
    return sendPacketWithoutReceivingData(command, packet.data(), length, err);
}

// Empties the line before synchronisation. True means that a receive came back without a full
// chunk; false means that full chunks were still arriving after STALE_INPUT_LIMIT_MS.
bool PartnerTessaroTrustZone::drainPendingInput()
{
    std::array<std::uint8_t, SCI_DRAIN_CHUNK> pending{};
    std::string ignored;
    const auto receiveChunk = [&] {
        // With a time-out of 0 the receive gives up as soon as the clock has advanced by a
        // millisecond, so it hardly waits.
        return basicSendReceive(nullptr, 0, pending.data(), SCI_DRAIN_CHUNK, 0, ignored);
    };
    // A quiet line is drained by the one receive that finds it so, without a
    // clock read.
    if (!receiveChunk()) return true;
    IPal* pal = IPal::get();
    const std::uint64_t since = pal->GetUptimeMs();
    while (receiveChunk()) {
        if (pal->GetUptimeMs() - since >= STALE_INPUT_LIMIT_MS) return false;
    }
    return true;
}

// Sends zero bytes until the device answers with one byte, for at most SCI_SYNC_ATTEMPTS rounds.
// Errors of single rounds are dropped, and the caller sees one setting error at the end.
bool PartnerTessaroTrustZone::sciBootCommunicationSetting(std::string& err)
{
    if (!drainPendingInput()) return reportError(Code::SCI_BOOT_SETTING, err);
    std::string ignored;
    const std::array<std::uint8_t, SCI_SYNC_BYTES> zeros{};
    for (int attempt = 0; attempt < SCI_SYNC_ATTEMPTS; ++attempt) {
        std::uint8_t answer = 0;
        if (basicSendReceive(zeros.data(), static_cast<int>(zeros.size()), &answer, 1, SCI_SYNC_ANSWER_TIMEOUT_MS,
                             ignored)) {
            // The value of the byte is not compared: its arrival is the answer. If an earlier
            // round failed, readOffUntil_ is still set, so the following boot-code request first
            // reads off a second answer.
            return true;
        }
        // The device may still answer this attempt, after a later one took
        // the answer it gives first.
        exchangeFailed();
    }
    return reportError(Code::SCI_BOOT_SETTING, err);
}

// The raw boot-code request, answered by one byte: a sync answer still on
// its way is no boot code, so it is read off first, as before a packet.
bool PartnerTessaroTrustZone::requestBootCode(std::string& err)
{
    dropStaleInput();
    const std::uint8_t request = BOOT_CODE_REQUEST;
    // Room for the word-wise mailbox transfer of one byte.
    std::array<std::uint8_t, 4> answer{};
    if (!basicSendReceive(&request, 1, answer.data(), 1, REPLY_TIMEOUT_MS, err)) {
        exchangeFailed();
        return false;
    }
    // Set only by a complete answer. The value 0 stands for no boot code, which
    // isTrustZoneCompatible tests.
    bootCode_ = answer[0];
    return true;
}

bool PartnerTessaroTrustZone::sendEndianNoticeCommand(std::string& err)
{
    const std::uint8_t data = BOOT_LITTLE_ENDIAN;
    return processCommandAndSend(CMD_ENDIAN_NOTICE, &data, 1, err);
}

// The order of the steps is fixed: the line must be synchronised before the boot code is
// requested, the boot code decides how the signature is read, and the signature gives the device
// type that later commands need. A failing step ends the attempt at once.
bool PartnerTessaroTrustZone::connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator,
                                              HALO_BOOT_MODE bootMode, const std::string& port, int supplyVoltage,
                                              int speed, std::string& err)
{
    if (family != HALO_DEVICE_FAMILY::LYX && family != HALO_DEVICE_FAMILY::ORV) {
        return reportError(Code::DEVICE_FAMILY_NOT_SUPPORTED, err);
    }
    family_ = family;
    // Stored before any traffic, because receiveReply picks its head size by it.
    bootMode_ = bootMode;
    if (bootMode == HALO_BOOT_MODE::JTAG) return reportError(Code::INTERFACE_NOT_SUPPORTED, err);
    if (!startConnectionSetup(emulator, port, supplyVoltage, speed, err)) return false;
    if (bootMode == HALO_BOOT_MODE::SCI && !sciBootCommunicationSetting(err)) return false;
    if (!requestBootCode(err)) return false;
    if (!isTrustZoneCompatible(err)) return false;
    // Only a starting value; it is used after getMCUTrustZoneType has replaced it.
    HALO_MCUTZ_TYPE type = HALO_MCUTZ_TYPE::COMET;
    if (!getMCUTrustZoneType(type, err)) return false;
    setTzType(type);
    if (requireEndianNoticeCommand(family) && !sendEndianNoticeCommand(err)) return false;
    std::string ignored;
    // A failure of this step does not fail the connection, so its text goes into a separate
    // string.
    setMasterCpuIdentificationBit(ignored);
    return reportSuccess(err);
}

bool PartnerTessaroTrustZone::connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator,
                                              const std::string& port, int supplyVoltage, int speed,
                                              std::string& err)
{
    return connectBootMode(family, emulator, HALO_BOOT_MODE::SCI, port, supplyVoltage, speed, err);
}

// Falls back to a speed of 9600 and, through the next overload, to SCI boot mode.
bool PartnerTessaroTrustZone::connectBootMode(HALO_DEVICE_FAMILY family, HALO_EMULATOR emulator,
                                              const std::string& port, int supplyVoltage, std::string& err)
{
    return connectBootMode(family, emulator, port, supplyVoltage, 9600, err);
}

// Without a connection this is a success, so it may be called twice. If the device refuses to
// disconnect, boot code and type are kept and the call can be repeated.
bool PartnerTessaroTrustZone::disconnectBootMode(std::string& err)
{
    if (!connected_) return reportSuccess(err);
    if (!disconnectDevice(err)) return false;
    bootCode_ = 0;
    // Without this, getMCUTrustZoneType would report the old device's type on the next connection
    // instead of asking the new device.
    clearTzType();
    connected_ = false;
    return reportSuccess(err);
}

bool PartnerTessaroTrustZone::isTrustZoneCompatible(std::string& err)
{
    if (bootCode_ == 0) return reportError(Code::BOOT_CODE_UNAVAILABLE, err);
    if (bootCode_ == BOOT_CODE_TZ_A || bootCode_ == BOOT_CODE_TZ_B) {
        // The text is also filled on success, so a non-empty err does not mean failure here.
        err = getErrorHandler().getErrorMessage(Code::DEVICE_SUPPORTED, getLanguage());
        return true;
    }
    return reportError(Code::DEVICE_NOT_SUPPORTED, err);
}

bool PartnerTessaroTrustZone::getMCUTrustZoneType(HALO_MCUTZ_TYPE& type, std::string& err)
{
    // Once a type is set it answers from memory, without traffic to the device.
    if (getTzType() != nullptr) {
        type = getTzType()->getMcuTrustZoneType();
        return true;
    }
    std::array<std::uint8_t, SIGNATURE_LENGTH> signature{};
    if (!processCommandAndSend(CMD_SIGNATURE, nullptr, 0, signature.data(), SIGNATURE_LENGTH, err)) return false;
    if (!getTZTypeFromCode(signature[SIGNATURE_TYPE_OFFSET], type)) {
        return reportError(Code::TZ_TYPE_NOT_SUPPORTED, err);
    }
    return true;
}

// The same signature code means different devices depending on the boot code: 1 is COMET under
// BOOT_CODE_TZ_A and ORVM7_PZ under BOOT_CODE_TZ_B. The boot code must therefore be read first;
// with any other one the type is left untouched and the result is false.
bool PartnerTessaroTrustZone::getTZTypeFromCode(std::uint8_t code, HALO_MCUTZ_TYPE& type)
{
    if (bootCode_ == BOOT_CODE_TZ_A) {
        switch (code) {
        case 1:
        case 2: type = HALO_MCUTZ_TYPE::COMET; return true;
        case 3: type = HALO_MCUTZ_TYPE::LYX5; return true;
        case 5: type = HALO_MCUTZ_TYPE::BRIO; return true;
        case 7: type = HALO_MCUTZ_TYPE::LYX5X2; return true;
        case 8: type = HALO_MCUTZ_TYPE::COMET_ALT; return true;
        default: type = static_cast<HALO_MCUTZ_TYPE>(7); return false;
        }
    }
    if (bootCode_ == BOOT_CODE_TZ_B) {
        type = code == 1 ? HALO_MCUTZ_TYPE::ORVM7_PZ : static_cast<HALO_MCUTZ_TYPE>(7);
        return code == 1;
    }
    return false;
}

// Like the two queries after it, expects exactly one data byte and leaves the output unchanged on
// failure.
bool PartnerTessaroTrustZone::sendGetCurrentDLMCommand(std::uint8_t& dlmCode, std::string& err)
{
    return processCommandAndSend(CMD_GET_DLM, nullptr, 0, &dlmCode, 1, err);
}

bool PartnerTessaroTrustZone::sendGetCurrentPLCommand(std::uint8_t& plCode, std::string& err)
{
    return processCommandAndSend(CMD_GET_PL, nullptr, 0, &plCode, 1, err);
}

bool PartnerTessaroTrustZone::sendGetCurrentALCommand(std::uint8_t& alCode, std::string& err)
{
    return processCommandAndSend(CMD_GET_AL, nullptr, 0, &alCode, 1, err);
}

bool PartnerTessaroTrustZone::sendGetCurrentIDAUCommand(HALO_IDAU_REGION& region, std::string& err)
{
    ITzTypeBehavior* behaviour = getTzType();
    if (behaviour == nullptr) return reportError(Code::TZ_TYPE_NOT_SUPPORTED, err);
    // The size comes from the device type and is also the exact reply size demanded, so a type
    // with a wrong size fails every query.
    std::vector<std::uint8_t> buffer(behaviour->getBoundaryBufferSize());
    if (!processCommandAndSend(CMD_GET_IDAU, nullptr, 0, buffer.data(), static_cast<unsigned int>(buffer.size()),
                               err)) {
        return false;
    }
    behaviour->getIdauRegionsFromDataBuffer(&region, buffer.data());
    return true;
}

bool PartnerTessaroTrustZone::sendSipFlashVariousRequestCommand(std::string& err)
{
    const std::uint8_t request = SIP_FLASH_REQUEST_DATA;
    // The answer byte is required for the exchange to count as complete, but its value is not
    // used.
    std::uint8_t unused = 0;
    return processCommandAndSend(CMD_SIP_FLASH_REQUEST, &request, 1, &unused, 1, err);
}

// Sends the current state followed by the target, then reads the state back: an accepted command
// alone is not taken as proof that the state was programmed.
bool PartnerTessaroTrustZone::sendSetDLMStateCommand(HALO_DLM_STATE current, HALO_DLM_STATE target,
                                                     std::string& err)
{
    const std::array<std::uint8_t, 2> codes{getDlmCodeFromDlmState(current), getDlmCodeFromDlmState(target)};
    if (!processCommandAndSend(CMD_SET_DLM, codes.data(), 2, err)) return false;
    HALO_DLM_STATE now = HALO_DLM_STATE::UNKNOWN;
    HALO_DBG_LEVEL debug = HALO_DBG_LEVEL::UNKNOWN;
    if (!getCurrentDLM(now, debug, err)) return false;
    return now == target || reportError(Code::DLM_NOT_PROGRAMMED, err);
}

bool PartnerTessaroTrustZone::sendSetPLCommand(HALO_PROT_LEVEL current, HALO_PROT_LEVEL target, std::string& err)
{
    const std::array<std::uint8_t, 2> codes{getProtectionLevelCode(current), getProtectionLevelCode(target)};
    if (!processCommandAndSend(CMD_SET_PL, codes.data(), 2, err)) return false;
    // Placeholders that the read-back replaces before the comparison.
    HALO_PROT_LEVEL pl = HALO_PROT_LEVEL::PL2;
    HALO_AUTH_LEVEL al = HALO_AUTH_LEVEL::AL2;
    if (!getCurrentProtAndAuthLevel(pl, al, err)) return false;
    return pl == target || reportError(Code::PL_NOT_PROGRAMMED, err);
}

// Writes the boundaries and confirms them by reading them back. Alignment is not checked here, so
// that is up to the caller beforehand.
bool PartnerTessaroTrustZone::sendSetIDAUBoundariesCommand(const HALO_IDAU_REGION& region, std::string& err)
{
    ITzTypeBehavior* behaviour = getTzType();
    if (behaviour == nullptr) return reportError(Code::TZ_TYPE_NOT_SUPPORTED, err);
    // The vector starts as zeros, so words that the device type does not fill are sent as 0.
    std::vector<std::uint8_t> buffer(behaviour->getBoundaryBufferSize());
    behaviour->getDataBufferFromIdauRegions(buffer.data(), region);
    if (!processCommandAndSend(CMD_SET_IDAU, buffer.data(), static_cast<unsigned int>(buffer.size()), err)) {
        return false;
    }
    HALO_IDAU_REGION now;
    if (!getCurrentIDAU(now, err)) return false;
    // The comparison belongs to the device type, because the regions may hold fields the device
    // does not have: LYX5X2 ignores the data flash boundary.
    return behaviour->areEqualIdauRegions(region, now) || reportError(Code::IDAU_MISMATCH, err);
}

bool PartnerTessaroTrustZone::sendInitializeCommand(HALO_DLM_STATE current, std::string& err)
{
    ITzTypeBehavior* behaviour = getTzType();
    if (behaviour == nullptr) return reportError(Code::TZ_TYPE_NOT_SUPPORTED, err);
    // The target is not a caller's choice but comes from the device type, for instance 4 for LYX5.
    // The state is not read back afterwards.
    const std::array<std::uint8_t, 2> codes{getDlmCodeFromDlmState(current), behaviour->getInitTargetDlmBootCode()};
    return processCommandAndSend(CMD_INITIALIZE, codes.data(), 2, err);
}

bool PartnerTessaroTrustZone::sendAllAreaErasureCommand(std::string& err)
{
    ITzTypeBehavior* behaviour = getTzType();
    if (behaviour == nullptr) return reportError(Code::TZ_TYPE_NOT_SUPPORTED, err);
    // Types that can be initialized are refused here; this erasure is for the others.
    if (behaviour->supportInitialization()) return reportError(Code::ERASE_ALL_NOT_SUPPORTED, err);
    // The command byte is shared with authentication, and the payload tells them apart: an ID code
    // here, three level bytes there.
    return processCommandAndSend(CMD_ERASE_OR_AUTHENTICATE, ZUTAPOK_IDCODE.data(),
                                 static_cast<unsigned int>(ZUTAPOK_IDCODE.size()), err);
}

// Computes the AES-CMAC of the challenge under the key. That gives one block of 16 bytes, and the
// remainder of the longer response is padded with a fixed fill byte. The pointers carry no sizes,
// so the callers must guarantee the lengths.
void PartnerTessaroTrustZone::calcResponseValue(const std::uint8_t* key, const std::uint8_t* challenge,
                                                std::uint8_t* response)
{
    CryptoPP::CMAC<CryptoPP::AES> cmac(key, AUTH_KEY_LENGTH);
    cmac.Update(challenge, AUTH_CHALLENGE_LENGTH);
    cmac.Final(response);
    std::fill(response + CryptoPP::AES::BLOCKSIZE, response + AUTH_RESPONSE_LENGTH, AUTH_RESPONSE_FILL);
}

// Runs a challenge and response: the device answers the requested levels with a challenge, and the
// host returns a value derived from it, so the key itself is not sent.
bool PartnerTessaroTrustZone::sendAuthenticationCommand(HALO_AUTH_LEVEL current, HALO_AUTH_LEVEL target,
                                                        const std::vector<std::uint8_t>& key, std::string& err)
{
    ITzTypeBehavior* behaviour = getTzType();
    if (behaviour == nullptr) return reportError(Code::TZ_TYPE_NOT_SUPPORTED, err);
    if (!behaviour->supportProtLevel()) return reportError(Code::AL_AUTHENTICATION_NOT_SUPPORTED, err);
    // Must come before calcResponseValue, which reads AUTH_KEY_LENGTH bytes from the raw pointer.
    if (key.size() != AUTH_KEY_LENGTH) return reportError(Code::INVALID_ARGUMENTS, err);
    const std::array<std::uint8_t, 3> levels{getAuthenticationLevelCode(current), getAuthenticationLevelCode(target),
                                             0x00};
    std::array<std::uint8_t, AUTH_CHALLENGE_LENGTH> challenge{};
    std::array<std::uint8_t, AUTH_RESPONSE_LENGTH> response{};
    // The result is kept in a flag instead of returning early, so that the buffers are cleared
    // after a failure too.
    bool ok = processCommandAndSend(CMD_ERASE_OR_AUTHENTICATE, levels.data(), 3, challenge.data(),
                                    AUTH_CHALLENGE_LENGTH, err);
    if (ok) {
        calcResponseValue(key.data(), challenge.data(), response.data());
        ok = processResponseAndSend(CMD_ERASE_OR_AUTHENTICATE, response.data(), AUTH_RESPONSE_LENGTH, err);
    }
    // The response proves the key: it does not outlive the exchange.
    std::fill(challenge.begin(), challenge.end(), 0);
    std::fill(response.begin(), response.end(), 0);
    return ok;
}

bool PartnerTessaroTrustZone::sendParamRequestMasterCpuCommand(HALO_CORE& core, std::string& err)
{
    ITzTypeBehavior* behaviour = getTzType();
    if (behaviour == nullptr || behaviour->getMcuTrustZoneType() != HALO_MCUTZ_TYPE::LYX5X2) {
        return reportError(Code::DEVICE_UNSUPPORTED_COMMAND, err);
    }
    const std::uint8_t request = MASTER_CPU_SELECTION_PMID;
    std::uint8_t answer = 0;
    if (!processCommandAndSend(CMD_PARAM_REQUEST, &request, 1, &answer, 1, err)) return false;
    // The sense is reversed: an answer of 0 gives 1, and anything else gives 0.
    core.value = answer == 0 ? 1 : 0;
    return true;
}

// Announces the address range in a command packet, then sends the data in blocks, each answered
// before the next goes out. Data beyond the range is ignored; a failure midway leaves the earlier
// blocks sent.
bool PartnerTessaroTrustZone::sendWriteCommand(std::uint32_t start, std::uint32_t end,
                                               const std::vector<std::uint8_t>& data, std::string& err)
{
    if (end < start) return reportError(Code::INVALID_ARGUMENTS, err);
    // Counted in 64 bits because the end is inclusive: 0 to 0xFFFFFFFF is 0x100000000 bytes, which
    // would become 0 in 32 bits.
    const std::uint64_t count = static_cast<std::uint64_t>(end) - start + 1;
    if (data.size() < count) return reportError(Code::INVALID_ARGUMENTS, err);
    std::array<std::uint8_t, 8> range{};
    addressPair(start, end, range.data());
    if (!processCommandAndSend(CMD_WRITE, range.data(), 8, err)) return false;
    for (std::uint64_t sent = 0; sent < count;) {
        // The last block carries what is left: one byte more than MAX_DATA_PACKET_DATA makes two
        // packets, the second with a single byte.
        const auto n = static_cast<unsigned int>(std::min<std::uint64_t>(count - sent, MAX_DATA_PACKET_DATA));
        if (!processResponseAndSend(CMD_WRITE, data.data() + sent, n, err)) return false;
        sent += n;
    }
    return true;
}

// Sends one request and appends the block it brings to the destination. received never exceeds
// room, which keeps the subtraction below from wrapping around; it advances only after a block has
// been accepted.
bool PartnerTessaroTrustZone::readBlock(const std::uint8_t* packet, unsigned int length, std::uint8_t* out,
                                        std::uint64_t room, std::uint64_t& received, std::string& err)
{
    std::array<std::uint8_t, REPLY_BUFFER_SIZE> reply{};
    unsigned int replyLength = 0;
    if (!sendCommandReceiveData(CMD_READ, packet, length, reply.data(), replyLength, err)) return false;
    const unsigned int n = replyLength - FRAME_OVERHEAD;
    // The destination holds exactly what was asked for: an empty block would
    // never end the read, and a surplus has nowhere to go.
    if (n == 0 || n > room - received) {
        exchangeFailed();
        return reportError(Code::CORRUPTED_DATA, err);
    }
    std::memcpy(out + received, reply.data() + 4, n);
    received += n;
    return true;
}

// Reads an inclusive address range. The device chooses the block sizes, so the loop counts
// received bytes rather than blocks.
bool PartnerTessaroTrustZone::sendReadCommand(std::uint32_t start, std::uint32_t end, std::vector<std::uint8_t>& data,
                                              std::string& err)
{
    if (end < start) return reportError(Code::INVALID_ARGUMENTS, err);
    const std::uint64_t count = static_cast<std::uint64_t>(end) - start + 1;
    // Replaces the caller's contents before any traffic; after a failed read the part not received
    // is 0.
    data.assign(count, 0);
    std::array<std::uint8_t, 8> range{};
    addressPair(start, end, range.data());
    std::array<std::uint8_t, COMMAND_PACKET_SIZE> command{};
    const unsigned int commandLength = createCommandPacket(CMD_READ, command.data(), range.data(), 8);
    std::uint64_t received = 0;
    // The read command itself brings the first block, and a short range ends here.
    if (!readBlock(command.data(), commandLength, data.data(), count, received, err)) return false;
    std::array<std::uint8_t, FRAME_OVERHEAD + READ_CONTINUATION.size()> more{};
    const unsigned int moreLength = createResponsePacket(CMD_READ, more.data(), READ_CONTINUATION.data(),
                                                         static_cast<unsigned int>(READ_CONTINUATION.size()));
    // Each further block has to be requested with the same continuation packet, which is therefore
    // built once before the loop.
    while (received < count) {
        if (!readBlock(more.data(), moreLength, data.data(), count, received, err)) return false;
    }
    return true;
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
