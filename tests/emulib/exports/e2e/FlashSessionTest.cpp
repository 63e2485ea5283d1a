/*
 * Drives flash downloads through the library's exports against a simulated target and checks what
 * reaches its flash, and when. The fixture describes a target with one RAM area and eight flash
 * blocks, connects to it, and binds the open and close exports beside the harness that issues
 * writes and runs. In a download session, data passes from open through write and close, but
 * programming waits for the next run, so tests look at the notification codes and simulated memory
 * on both sides of that run. The remaining tests cover refused calls, reads over a break
 * instruction and two query exports.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "emulib/harness/QmxHost.h"
#include "mcu/McuRecords.h"
#include "memory/QMXMemoryCmd.h"
#include "sim/emu/EmuRunSim.h"

namespace {

using namespace mcu;

constexpr uint32_t kFlash = 0xFFF00000;
constexpr uint32_t kBlock = 0x1000;
constexpr uint32_t kBlocks = 8;
constexpr uint32_t kRam = 0x20000000;

// Note takes no context argument, so its codes go to a vector at namespace scope. The vector
// outlives each fixture, which is why SetUp empties it before registering Note.
std::vector<unsigned long> s_notes;
void Note(unsigned long code) { s_notes.push_back(code); }

// The host side of a download session on a code-flash MCU (class 0): the
// library built with the firmware-control hook, its download exports bound
// by name next to the harness.
class FlashSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_ = dlopen(QMX_FWHOOK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr);
        override_ = reinterpret_cast<void (*)(const uint32_t*)>(dlsym(handle_, "QmxTestOverrideFwCtrl"));
        open_ = reinterpret_cast<decltype(open_)>(dlsym(handle_, "QMXMCUCmd_DWNP_OPEN"));
        close_ = reinterpret_cast<decltype(close_)>(dlsym(handle_, "QMXDurraCmd_DWNP_CLOSE"));
        ASSERT_TRUE(override_ != nullptr && open_ != nullptr && close_ != nullptr);

        core.Install(sim);
        s_notes.clear();
        ASSERT_EQ(host.Init(sim, Note), 0u);
        FwCtrlRecord fwc{};
        fwc[fw::kMcuClass] = 0;
        override_(fwc.data());

        AreaRecord area = DefaultAreaRecord();
        uint8_t* a = area.data();
        SetLe32(a, area::kIoCount, 0);
        SetLe32(a, area::kRamCount, 1);
        SetLe32(a, area::kRamStart, kRam);
        // End addresses are inclusive: 0x20000000 + 0x3FFFF makes 256 KiB of RAM.
        SetLe32(a, area::kRamEnd, kRam + 0x3FFFF);
        SetLe32(a, area::kExCount, 0);
        SetLe32(a, area::kDfCount, 0);
        SetLe32(a, area::kFcuSize, 0);
        SetLe32(a, area::kPfCount, 1);
        SetLe32(a, area::kPfStart, kFlash);
        SetLe32(a, area::kPfBlockSize, kBlock);
        SetLe32(a, area::kPfBlocks, kBlocks);
        InfoRecord info = DefaultInfoRecord();
        SetLe32(info.data(), info::kWorkRamStart, kRam);
        SetLe32(info.data(), info::kWorkRamSize, 0x400);
        SetLe32(info.data(), info::kRegGroups, 0);
        SetLeF32(info.data(), info::kMainClock, 12.5f);
        ASSERT_EQ(host.SetMCU(kAreaSize, area.data(), kInfoSize, info.data()), 0u);
        ASSERT_EQ(host.HPON(255), 0u);
        ASSERT_EQ(host.Connect(), 0u);
        // The simulator gets the same layout as the area record, one entry per block keyed by its
        // start address: 0xFFF00000, 0xFFF01000 and so on up to 0xFFF07000.
        for (uint32_t b = 0; b < kBlocks; ++b) {
            sim.flashBlocks[kFlash + b * kBlock] = kBlock;
        }
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, so either pointer may still be
        // null. The override call has to precede dlclose because its code lives in the library.
        if (override_ != nullptr) {
            override_(nullptr);
        }
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    // Copies the whole flash range out of the simulator's sparse memory, 0x8000 bytes in address
    // order. An address with no entry counts as 0, so untouched flash never looks like the 0x5A
    // image.
    std::vector<uint8_t> Flash() const
    {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < kBlocks * kBlock; ++i) {
            auto it = sim.target.find(kFlash + i);
            bytes.push_back(it != sim.target.end() ? it->second : 0);
        }
        return bytes;
    }

    QmxHost host{QMX_FWHOOK_LIBRARY};
    emusim::EmuSim sim;
    emusim::RunTarget core;
    void* handle_ = nullptr;
    void (*override_)(const uint32_t*) = nullptr;
    uint32_t (*open_)() = nullptr;
    uint32_t (*close_)(QMX_DWNP_CHKSUM_DATA*) = nullptr;
};

TEST_F(FlashSessionTest, DownloadedImageIsProgrammedBeforeTheRun)
{
    // Named after the process: several test runs share the temporary folder.
    const std::string base = testing::TempDir() + "/e2e35_" + std::to_string(getpid());
    const std::string hex = base + ".hex", image32 = base + ".img", expected = base + ".bin", mats = base + ".mats";
    // The generator's end address is exclusive, so this makes 0x8000 random bytes, exactly the
    // eight blocks.
    ASSERT_EQ(std::system(("srec_cat -generate 0xFFF00000 0xFFF08000 -random -o " + hex + " -intel").c_str()), 0);
    // The negative offset moves the image to address 0; otherwise the binary file would begin with
    // a gap as long as the flash address.
    ASSERT_EQ(std::system(("srec_cat " + hex + " -intel -offset -0xFFF00000 -o " + image32 + " -binary").c_str()),
              0);
    // The image goes as long words, each its value most significant byte
    // first: the little-endian flash holds every unit reversed.
    ASSERT_EQ(std::system(("srec_cat " + image32 + " -binary -byte-swap 4 -o " + expected + " -binary").c_str()), 0);
    std::ifstream in(image32, std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(image.size(), size_t(kBlocks * kBlock));

    ASSERT_EQ(open_(), 0u);
    QMX_VERIFYERR_DATA verify{};
    ASSERT_EQ(host.WRITE(kFlash, kFlash + kBlocks * kBlock - 1, 0, 2, image.data(), &verify), 0u);
    EXPECT_EQ(verify.result, 0u);
    QMX_DWNP_CHKSUM_DATA sums{};
    // A nonzero preset shows that the close itself writes the 0.
    sums.count = 0xEE;
    EXPECT_EQ(close_(&sums), 0u);
    EXPECT_EQ(sums.count, 0u) << "sums are taken when the flash is programmed";
    EXPECT_TRUE(s_notes.empty()) << "the flash is programmed before the next run, not at the close";

    ASSERT_EQ(host.GO(0, kRam), 0u);
    // The comparison fixes both the codes and their order. The refused run in the next test yields
    // 257 without 256.
    EXPECT_EQ(s_notes, (std::vector<unsigned long>{256, 257}));
    ASSERT_EQ(host.STOP(), 0u);

    const std::vector<uint8_t> flash = Flash();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before cmp opens it.
    std::ofstream(mats, std::ios::binary).write(reinterpret_cast<const char*>(flash.data()), flash.size());
    EXPECT_EQ(std::system(("cmp " + expected + " " + mats).c_str()), 0);
    for (const std::string& file : {hex, image32, expected, mats})
        std::remove(file.c_str());
}

// The status read before the flash write start: a target in a state that
// cannot take a flash write refuses it before any write command.
TEST_F(FlashSessionTest, TargetStateThatBlocksFlashWritingRefusesTheWriteBeforeAnyCommand)
{
    ASSERT_EQ(open_(), 0u);
    const std::vector<uint8_t> image(kBlock, 0x5A);
    QMX_VERIFYERR_DATA verify{};
    ASSERT_EQ(host.WRITE(kFlash, kFlash + kBlock - 1, 0, 2, image.data(), &verify), 0u);
    ASSERT_EQ(close_(nullptr), 0u);
    // The state changes only after the session has closed without error, so the refusal can come
    // only from the run that would program the flash.
    core.mcuState = 2;
    EXPECT_EQ(host.GO(0, kRam), 0x02000204u);
    EXPECT_EQ(s_notes, (std::vector<unsigned long>{257}));
    EXPECT_NE(Flash()[0], 0x5A) << "nothing is written";
}

TEST_F(FlashSessionTest, OpenRefusesARunningTargetAndCloseReportsTheFailedWrite)
{
    ASSERT_EQ(host.GO(0, kRam), 0u);
    EXPECT_EQ(open_(), 0x02000000u);
    ASSERT_EQ(host.STOP(), 0u);
    ASSERT_EQ(open_(), 0u);
    const uint8_t data[4] = {1, 2, 3, 4};
    QMX_VERIFYERR_DATA verify{};
    // The four-byte range fits RAM; what differs from the accepted writes is the access size 3,
    // where they pass 0 or 2.
    EXPECT_EQ(host.WRITE(kRam, kRam + 3, 0, 3, data, &verify), 0x01000000u);
    // A failed write suppresses the option-setting warnings; the close itself succeeds.
    EXPECT_EQ(close_(nullptr), 0u);
}

// Reads of code flash come from the flash cache while the target is
// stopped; a break instruction a run with breaks left there still reads as
// the user code saved under it.
TEST_F(FlashSessionTest, BreakInCachedFlashReadsAsItsUserCode)
{
    // The address is the last byte of its 4-byte unit, 0xFFF00120 to 0xFFF00123. Reads from at - 3
    // are therefore aligned: the byte read shows it at index 3, and the long-word read, which
    // reverses the unit, at index 0.
    const uint32_t at = kFlash + 0x123;
    const uint8_t code = 0x5A;
    QMX_VERIFYERR_DATA verify{};
    ASSERT_EQ(host.WRITE(at, at, 0, 0, &code, &verify), 0u);
    ASSERT_EQ(host.SetPB(0, at), 0u);
    ASSERT_EQ(host.SetBM(1), 0u);
    ASSERT_EQ(host.GB(0, kRam), 0u);
    ASSERT_EQ(host.STOP(), 0u);
    // Without this check the reads below could pass with no break in flash, since plain memory
    // would also give 0x5A.
    ASSERT_EQ(sim.target[at], 0x01) << "the flash write put the break instruction in";
    uint8_t shown[4] = {};
    ASSERT_EQ(host.DUMP(at - 3, at, 0, shown), 0u);
    EXPECT_EQ(shown[3], code);
    ASSERT_EQ(host.DUMP(at - 3, at, 2, shown), 0u);
    EXPECT_EQ(shown[0], code) << "also in a long-word read, as the most significant byte of its unit";
    ASSERT_EQ(host.CDUMP(at, at, shown), 0u);
    EXPECT_EQ(shown[0], code);
}

TEST_F(FlashSessionTest, WriteProgramVersionAndFlashOverrideRecords)
{
    auto version = reinterpret_cast<uint32_t (*)(uint32_t, char*)>(dlsym(handle_, "QMXORVCmd_GetWTRVER"));
    auto override = reinterpret_cast<uint32_t (*)(QMXORV_FOVR_DATA*)>(dlsym(handle_, "QMXORVCmd_GetFOVR"));
    ASSERT_TRUE(version != nullptr && override != nullptr);
    char text[20];
    // The fill makes writes visible: the rejected call must leave the first x, and the accepted
    // one must supply its own terminator. The expected text takes 17 of the 20 bytes with it.
    std::fill(std::begin(text), std::end(text), 'x');
    EXPECT_EQ(version(1, text), 0x01000000u);
    EXPECT_EQ(text[0], 'x');
    ASSERT_EQ(version(0, text), 0u);
    EXPECT_STREQ(text, "NotLoad 00000000");
    QMXORV_FOVR_DATA ranges{};
    // Preset to 9 so that a call which leaves the count alone fails the check for 0.
    ranges.count = 9;
    ASSERT_EQ(override(&ranges), 0u);
    EXPECT_EQ(uint32_t(ranges.count), 0u);
}

}  // namespace
