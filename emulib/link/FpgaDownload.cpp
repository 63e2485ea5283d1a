/*
 * Configures the emulator's FPGA from bitstream blocks, passing over the tagged header at the
 * start of each block. The calls run DO_DurraDCNF_OPEN, then DO_DCNF_SEND per block, then
 * DO_DCNF_CLOSE. They share s_fpga: the open sets the total and clears the rest, each send adds
 * its length and stores its result, and the close hands back the stored result without sending a
 * command.
 */
#include "link/FpgaDownload.h"

#include <cstring>
#include <string_view>

#include "base/QmxResult.h"
#include "link/CmdWords.h"
#include "link/ComCtrl.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "link/Session.h"

namespace {

constexpr uint32_t kIdLength = 8;

struct FpgaState {
    uint32_t total = 0;
    uint32_t sent = 0;
    uint32_t failure = 0;
} s_fpga;

// A cursor over the block that never reads past its end.
class Cursor {
public:
    // at_ never exceeds size_, so size_ - at_ cannot wrap. A failed step leaves the position where
    // it was.
    Cursor(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    bool SkipTo(uint8_t tag)
    {
        const void* hit = at_ < size_ ? std::memchr(data_ + at_, tag, size_ - at_) : nullptr;
        if (hit == nullptr) {
            return false;
        }
        at_ = uint32_t(static_cast<const uint8_t*>(hit) - data_) + 1;
        return true;
    }
    bool Read(uint32_t bytes, uint32_t* value)
    {
        if (size_ - at_ < bytes) {
            return false;
        }
        *value = 0;
        for (uint32_t i = 0; i < bytes; ++i) {
            *value = *value << 8 | data_[at_++];
        }
        return true;
    }
    bool Skip(uint32_t bytes)
    {
        if (size_ - at_ < bytes) {
            return false;
        }
        at_ += bytes;
        return true;
    }
    uint32_t At() const { return at_; }
    const uint8_t* Here() const { return data_ + at_; }

private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t at_ = 0;
};

// A tagged field: the tag, a 16-bit length and that many bytes.
bool PassField(Cursor& c, uint8_t tag)
{
    uint32_t length = 0;
    // The tag search starts where the previous field ended, so a tag letter inside earlier field
    // data is not mistaken for the next tag.
    return c.SkipTo(tag) && c.Read(2, &length) && c.Skip(length);
}

// The Veska's design field: the name up to ';' and an "ID=" of 8
// characters inside the field (read, not used).
bool PassDesignField(Cursor& c)
{
    uint32_t length = 0;
    if (!c.SkipTo('a') || !c.Read(2, &length)) {
        return false;
    }
    const uint8_t* field = c.Here();
    if (!c.Skip(length)) {
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(field), length);
    const size_t name = text.find(';');
    const size_t id = text.find("ID=", name == std::string_view::npos ? 0 : name);
    // In "top;ID=12345678" the ';' is at 3, "ID=" at 4, and 15 - 7 = 8 characters follow, just
    // enough. Both npos tests must come before the subtraction.
    return name != std::string_view::npos && id != std::string_view::npos && text.size() - (id + 3) >= kIdLength;
}

}  // namespace

std::optional<BitstreamPart> ParseBitstreamHeader(const uint8_t* data, uint32_t size, bool veska)
{
    Cursor c(data, size);
    if (!(veska ? PassDesignField(c) : PassField(c, 'a'))) {
        return std::nullopt;
    }
    for (uint8_t tag : {'b', 'c', 'd'}) {
        if (!PassField(c, tag)) {
            return std::nullopt;
        }
    }
    uint32_t length = 0;
    if (!c.SkipTo('e') || !c.Read(4, &length)) {
        return std::nullopt;
    }
    const uint32_t header = c.At();
    // With a header of 120 bytes, a Veska length of 1120 leaves 1000 to send; other types send the
    // stated length unchanged. A Veska length below the header wraps here, but the next test
    // rejects it before use.
    const uint32_t sent = veska ? length - header : length;
    if ((veska && length < header) || sent > size - header) {
        return std::nullopt;
    }
    return BitstreamPart{header, sent};
}

uint32_t PROT_DCNF_OPEN(uint16_t parameter) { return ProtCommand(cmd::DCNF, {{0, 2}, {parameter, 2}}); }

uint32_t PROT_DCNF_SEND(uint32_t length, const uint8_t* data)
{
    if (uint32_t r = ProtSendCmd(cmd::DCNF)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{length, 4}})) {
        return r;
    }
    if (uint32_t r = ProtPut(PutDataN(length, data))) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(cmd::DCNF)) {
        return r;
    }
    return ProtRcvHaltCode();
}

uint32_t DO_DurraDCNF_OPEN(uint32_t totalLength, uint16_t parameter)
{
    const uint32_t r = RunOperation([&] { return PROT_DCNF_OPEN(parameter); });
    // The counters restart even when the open fails; that failure is reported only by the return
    // value, not by the close.
    s_fpga = FpgaState{totalLength, 0, 0};
    return r;
}

uint32_t DO_DCNF_SEND(uint32_t length, const uint8_t* data)
{
    const std::optional<BitstreamPart> part =
        data == nullptr ? std::nullopt : ParseBitstreamHeader(data, length, CachedEmulatorType() == emu::kVeska);
    const uint32_t r = !part ? qmx::kErrArgument
                             : RunOperation([&] { return PROT_DCNF_SEND(part->length, data + part->offset); });
    if (part) {
        s_fpga.sent += part->length;
        // Integer steps: a total of 1000 with 300 sent gives quotient 3 and gauge 333. A quotient
        // of 0 sets the gauge to 0 instead of dividing by it.
        const uint32_t quotient = s_fpga.sent == 0 ? 0 : s_fpga.total / s_fpga.sent;
        SetGageCount(quotient == 0 ? 0 : 1000 / quotient);
    }
    s_fpga.failure = r;
    return r;
}

void ClrFpgaDownloadFailure() { s_fpga.failure = qmx::kOk; }

void ClrFpgaDownloadCounters()
{
    s_fpga.total = 0;
    s_fpga.sent = 0;
}

uint32_t DO_DCNF_CLOSE()
{
    SetGageCount(1000);
    return s_fpga.failure;
}
