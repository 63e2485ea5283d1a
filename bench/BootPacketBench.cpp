// Memory reads and writes over the boot packet protocol through its default
// byte-wise exchange, against the boot firmware model in the same process:
// the protocol's own cost per byte (framing, sums, one clock read per byte),
// with a plain copy of the same bytes as the lower bound.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/PartnerTessaroTrustZone.h"
#include "sim/TrustZoneBootSim.h"

namespace {

using namespace TessaroElectronics::TessaroTrustZoneDebug;

// Joins the protocol code to the in-process model: what the protocol writes goes to the model's
// Receive, and what it reads comes from Take. The using declarations make the two packet commands
// callable from the benchmarks below.
class ModelTrustZone : public PartnerTessaroTrustZone {
public:
    explicit ModelTrustZone(TrustZoneBootSim& device) : device_(device) {}
    using PartnerTessaroTrustZone::sendReadCommand;
    using PartnerTessaroTrustZone::sendWriteCommand;

protected:
    // With the model in the same process there is no library to load and no link to open, so these
    // three hooks do no work and the last two report success.
    void getDllProcAddresses() override {}
    bool startConnectionSetup(HALO_EMULATOR, const std::string&, int, int, std::string&) override { return true; }
    bool disconnectDevice(std::string&) override { return true; }
    int readData(std::uint8_t* buffer, unsigned int length, std::string&) override
    {
        return static_cast<int>(device_.Take(buffer, length));
    }
    int writeData(const std::uint8_t* buffer, unsigned int length, std::string&) override
    {
        device_.Receive(buffer, length);
        return static_cast<int>(length);
    }

private:
    // Not owned: the device must outlive this object. The benchmarks pass the static one from
    // ReadyDevice.
    TrustZoneBootSim& device_;
};

// A model past its boot-code exchange, ready for packets.
TrustZoneBootSim& ReadyDevice()
{
    static TrustZoneBootSim device;
    // The exchange runs on the first call only; later benchmarks get the same device, with
    // whatever state earlier ones left in it.
    static bool ready = false;
    if (!ready) {
        const std::uint8_t request[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x55};
        device.Receive(request, sizeof(request));
        std::uint8_t answer[2];
        // Takes the two-byte answer out of the model, so that it is not still waiting when the
        // first packet's reply is read. Its content is not checked.
        device.Take(answer, sizeof(answer));
        ready = true;
    }
    return device;
}

void BM_BootRead(benchmark::State& state)
{
    TrustZoneBootSim& device = ReadyDevice();
    ModelTrustZone tz(device);
    const auto length = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::uint8_t> data;
    std::string err;
    for (auto _ : state) {
        // The end address is inclusive: a length of 1024 reads addresses 0 to 1023.
        if (!tz.sendReadCommand(0, length - 1, data, err)) state.SkipWithError(err.c_str());
        // Keeps the bytes recorded by the model from piling up over the iterations. It runs inside
        // the timed loop, so its small cost is counted.
        device.received.clear();
    }
    // Counts payload bytes only, so framing and sums show up as a lower rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void BM_BootWrite(benchmark::State& state)
{
    TrustZoneBootSim& device = ReadyDevice();
    ModelTrustZone tz(device);
    const auto length = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::uint8_t> data(length, 0x5A);
    std::string err;
    for (auto _ : state) {
        if (!tz.sendWriteCommand(0, length - 1, data, err)) state.SkipWithError(err.c_str());
        device.received.clear();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void BM_PlainCopy(benchmark::State& state)
{
    const auto length = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> from(length, 0x5A);
    std::vector<std::uint8_t> to(length);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), length);
        // Nothing else reads the copy, so without this the compiler could drop the memcpy.
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}

}  // namespace

BENCHMARK(BM_BootRead)->Arg(1024)->Arg(64 << 10);
BENCHMARK(BM_BootWrite)->Arg(1024)->Arg(64 << 10);
BENCHMARK(BM_PlainCopy)->Arg(64 << 10);
