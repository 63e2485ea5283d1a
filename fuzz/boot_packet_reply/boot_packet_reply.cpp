// Device replies are outside input: whatever the boot firmware sends, the
// exchange must neither read nor write past its buffers, and a memory read
// must deliver exactly the bytes asked for. The first input byte picks the
// boot interface and the command; the rest is what the device answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/PartnerTessaroTrustZone.h"

using namespace TessaroElectronics::TessaroTrustZoneDebug;

namespace {

class ReplayTrustZone : public PartnerTessaroTrustZone {
public:
    ReplayTrustZone(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    using PartnerTessaroTrustZone::getMCUTrustZoneType;
    using PartnerTessaroTrustZone::sendGetCurrentDLMCommand;
    using PartnerTessaroTrustZone::sendReadCommand;

protected:
    void getDllProcAddresses() override {}
    bool startConnectionSetup(HALO_EMULATOR, const std::string&, int, int, std::string&) override { return true; }
    bool disconnectDevice(std::string&) override { return true; }
    // Running out of input ends the exchange at once instead of waiting.
    int readData(std::uint8_t* buffer, unsigned int length, std::string&) override
    {
        if (at_ >= size_) return -1;
        unsigned int n = 0;
        for (; n < length && at_ < size_; ++n) buffer[n] = data_[at_++];
        return static_cast<int>(n);
    }
    int writeData(const std::uint8_t*, unsigned int length, std::string&) override
    {
        return static_cast<int>(length);
    }
    // Nothing waits before a packet goes out: the whole input answers it.
    int readAvailable(std::uint8_t*, unsigned int, std::string&) override { return 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    ReplayTrustZone tz(data + 1, size - 1);
    tz.setSelectedBootMode((data[0] & 1) != 0 ? HALO_BOOT_MODE::SWD : HALO_BOOT_MODE::SCI);
    std::string err;
    switch ((data[0] >> 1) % 3) {
    case 0: {
        std::uint8_t code = 0;
        tz.sendGetCurrentDLMCommand(code, err);
        break;
    }
    case 1: {
        HALO_MCUTZ_TYPE type = HALO_MCUTZ_TYPE::COMET;
        tz.getMCUTrustZoneType(type, err);
        break;
    }
    default: {
        std::vector<std::uint8_t> bytes;
        const std::uint32_t end = 0x1000 + (data[0] >> 3) * 97u;
        if (tz.sendReadCommand(0x1000, end, bytes, err) && bytes.size() != end - 0x1000 + 1u) __builtin_trap();
        break;
    }
    }
    return 0;
}
