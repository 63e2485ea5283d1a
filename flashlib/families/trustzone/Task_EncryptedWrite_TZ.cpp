/*
 * Feeds a prepared secure-factory block to the boot firmware without interpreting the payload. The
 * task first checks that block, device and format version fit together, then sends the header
 * parts, and finally loops over length-prefixed records until the block is used up. A cursor walks
 * the block once from front to back, so the order of the cuts is the layout of the format. Running
 * short at any cut ends the task with the same error, by which time earlier parts may already have
 * been sent.
 */
#include "families/trustzone/Task_EncryptedWrite_TZ.h"

#include <optional>
#include <type_traits>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "families/trustzone/TzBytes.h"
#include "families/trustzone/TzDevice.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"
#include "link/TemporaryTimeout.h"

namespace {

constexpr u32 B_TIMEOUT_MS = 120000;
constexpr u32 V2_FIRST_BLOCK = 60;
constexpr u32 V2_CLOSING_BLOCK = 28;
constexpr u32 RECORD_HEAD = 4;
constexpr const char* SHORT_DATA = "Invalid secure factory data";

// Cuts the secure-factory block front to back; a cut past its end is a
// shortage, reported once by the caller.
class Cursor {
public:
    // Keeps a reference, not a copy, so the vector must outlive the cursor and stay unchanged
    // while cut pointers are in use.
    explicit Cursor(const std::vector<u8>& data) : data_(data) {}
    bool Has(u64 count) const { return at_ + count <= data_.size(); }
    // Does no bounds check of its own; call Has with the same count first.
    const u8* Take(u32 count)
    {
        const u8* p = data_.data() + at_;
        at_ += count;
        return p;
    }
    bool AtEnd() const { return at_ == data_.size(); }

private:
    const std::vector<u8>& data_;
    u64 at_ = 0;
};

// Hides the one difference in naming: the ORVPZ boot class has a single encrypted write command,
// the others a separate one for version 2.
template <class F>
u32 SendHeaderRecord(AbstractDriver* link, u32 size, const u8* record)
{
    if constexpr (std::is_same_v<F, TzFamilyORVPZ>) {
        return F::Boot::EncryptedWriteCommand(link, size, record);
    } else {
        return F::Boot::EncryptedWriteCommandV2(link, size, record);
    }
}

}  // namespace

template <class F>
bool TzTask_EncryptedWrite<F>::Accepts(u32 code, u32 version)
{
    // ORVPZ is judged by the version alone. For LYXTZ, code 42 takes version 1 only, while 44 and
    // 45 take version 2 only. For LYXTZ_B, code 42 is accepted with version 2.
    if constexpr (std::is_same_v<F, TzFamilyORVPZ>) return version == VERSION_2;
    const bool v2Code = code == TZ_CODE_44 || code == TZ_CODE_45 || code == TZ_CODE_ORVPZ || code == TZ_CODE_LYXTZ_B;
    if constexpr (std::is_same_v<F, TzFamilyLYXTZ>) {
        if (code == TZ_CODE_42 && version == VERSION_1) return true;
        return v2Code && version == VERSION_2;
    }
    return (code == TZ_CODE_42 || v2Code) && version == VERSION_2;
}

template <class F>
u32 TzTask_EncryptedWrite<F>::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_WRITE, 0, true);
    SetResult(0);
    // Stays empty except for LYXTZ_B. It is reset before End, so the temporary time-out is over
    // when the result is reported.
    std::optional<TemporaryTimeout> timeout;
    if constexpr (std::is_same_v<F, TzFamilyLYXTZ_B>) timeout.emplace(session.driver, B_TIMEOUT_MS);
    const u32 result = _Send(session);
    timeout.reset();
    session.events->End(result);
    return result;
}

template <class F>
u32 TzTask_EncryptedWrite<F>::_Send(const FlashSession& session)
{
    const std::vector<u8>& data = image_->GetSecureFactoryData();
    const u32 version = image_->GetSecureFactoryVersion();
    AbstractDriver* link = session.driver;
    if (data.empty()) return SetResult(qvlerr::FATAL, "No secure factory data");
    if constexpr (std::is_same_v<F, TzFamilyLYXTZ_B>) {
        if (UtilityLYX_B::IsEmptyOemRootPublicKey(session)) {
            return SetResult(qvlerr::TRANSITION_NOT_ALLOWED, "OEM Root Public Key is not set.");
        }
    }
    // Refused before the first byte of the block goes out.
    if (!Accepts(session.device->protocolCode, version)) {
        return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED, "This SFP file cannot use on this device.");
    }
    if constexpr (std::is_same_v<F, TzFamilyLYXTZ>) {
        const u32 result = UtilityLYX::SetupExternalMemoryBootCommand(
            session, session.device->memory.AreaToAddressList(AREA_SELECT_MEMORY, MemoryInfo::Any));
        if (result != 0) return result;
    }

    Cursor cut(data);
    u32 result = 0;
    if (version == VERSION_1) {
        // Accepts lets version 1 through for LYXTZ only, so the other families never arrive here;
        // the compile-time test spares them a version 1 command.
        if constexpr (std::is_same_v<F, TzFamilyLYXTZ>) {
            if (!cut.Has(BootLYXTZ::ENCRYPTED_HEADER_V1)) return SetResult(qvlerr::FATAL, SHORT_DATA);
            result = BootLYXTZ::EncryptedWriteCommandV1(link, BootLYXTZ::ENCRYPTED_HEADER_V1,
                                                        cut.Take(BootLYXTZ::ENCRYPTED_HEADER_V1));
            if (result != 0) return result;
        }
    } else {
        // Version 2 is cut as header, first block, a four-byte big-endian length, that many
        // optional bytes, and the closing block.
        if (!cut.Has(TzCommands::ENCRYPTED_HEADER_V2)) return SetResult(qvlerr::FATAL, SHORT_DATA);
        result = SendHeaderRecord<F>(link, TzCommands::ENCRYPTED_HEADER_V2, cut.Take(TzCommands::ENCRYPTED_HEADER_V2));
        if (result != 0) return result;
        if (!cut.Has(V2_FIRST_BLOCK)) return SetResult(qvlerr::FATAL, SHORT_DATA);
        result = F::Boot::EncryptedWriteData(link, V2_FIRST_BLOCK, cut.Take(V2_FIRST_BLOCK));
        if (result != 0) return result;
        if (!cut.Has(4)) return SetResult(qvlerr::FATAL, SHORT_DATA);
        const u32 optional = tzbytes::Big32(cut.Take(4));
        // A length of 0 means the optional part is absent, and no empty transfer is sent for it.
        if (optional != 0) {
            if (!cut.Has(optional)) return SetResult(qvlerr::FATAL, SHORT_DATA);
            result = F::Boot::EncryptedWriteData(link, optional, cut.Take(optional));
            if (result != 0) return result;
        }
        if (!cut.Has(V2_CLOSING_BLOCK)) return SetResult(qvlerr::FATAL, SHORT_DATA);
        result = F::Boot::EncryptedWriteData(link, V2_CLOSING_BLOCK, cut.Take(V2_CLOSING_BLOCK));
        if (result != 0) return result;
    }
    if (!cut.Has(4)) return SetResult(qvlerr::FATAL, SHORT_DATA);
    session.events->SetProgressMaxValue(tzbytes::Big32(cut.Take(4)));

    // Ends only when the cursor stands exactly at the end, so one to three leftover bytes count as
    // a shortage. A block without records succeeds.
    while (!cut.AtEnd()) {
        if (!cut.Has(RECORD_HEAD)) return SetResult(qvlerr::FATAL, SHORT_DATA);
        const u8* head = cut.Take(RECORD_HEAD);
        if (head[0] != 0) return SetResult(qvlerr::FILE_CORRUPTED, "Unsupported TLV");
        // The three length bytes count 4-byte words: 00 01 00 is 256 words, or 1024 bytes. The
        // largest value gives 67108860 bytes, so the narrowing to u32 below loses nothing.
        const u64 length = 4 * u64{(u32{head[1]} << 16) | (u32{head[2]} << 8) | head[3]};
        if (!cut.Has(length)) return SetResult(qvlerr::FATAL, SHORT_DATA);
        const u32 size = static_cast<u32>(length);
        result = F::Boot::EncryptedWriteData(link, size, cut.Take(size));
        if (result != 0) return result;
        // The record head is counted although only its payload is sent: a 1024-byte record adds
        // 1028.
        session.events->AddProgress(length + RECORD_HEAD);
        if (session.events->IsCancelRequested()) {
            // Cancelling is looked at between records, and the device is told to drop the transfer
            // before the task returns.
            F::Boot::AbortSendData(link);
            return SetResult(qvlerr::CANCELED);
        }
    }
    return SetResult(0);
}

// The template bodies live in this file, so each family needs an explicit instance here for other
// sources to link against.
template class TzTask_EncryptedWrite<TzFamilyLYXTZ>;
template class TzTask_EncryptedWrite<TzFamilyLYXTZ_B>;
template class TzTask_EncryptedWrite<TzFamilyORVPZ>;
