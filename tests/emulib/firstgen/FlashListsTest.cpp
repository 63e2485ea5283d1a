#include <dlfcn.h>

#include <array>
#include <cstring>

#include "emulib/firstgen/FlashFixture.h"
#include "emulib/harness/SfrImage.h"

namespace {

constexpr uint16_t kWriteStart = 0x2859, kMemRead = 0x2850, kMemWrite = 0x2852;
constexpr uint32_t kPrcr = 0x000803FE;

using FlashLists = FirstGenFlashSession;

// An export the harness does not bind, from the library it loaded.
template <class F>
F Export(const char* name)
{
    void* library = dlopen(QMX_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    F f = library != nullptr ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    if (library != nullptr) {
        dlclose(library);
    }
    return f;
}

// The write program's size is checked against the work RAM less its
// reserve without wrapping, and the program keeps its version record.
TEST_F(FlashLists, WriteProgramSizeAndType)
{
    struct Case {
        const char* name;
        uint32_t workRam;
        int32_t type;
        uint32_t size;
        uint32_t result;
    };
    const Case cases[] = {
        {"type 1", 0x400, 1, 64, 0x01000000},
        {"one byte over the room", 0x400, 0, 0x400 - 240 + 1, 0x01000000},
        {"shorter than its version record", 0x400, 0, 8, 0x01000000},
        {"work RAM smaller than the reserve", 200, 0, 32, 0x01000000},
        {"exactly the room", 0x400, 0, 0x400 - 240, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target t;
        t.workRam = c.workRam;
        Start(t);
        std::vector<uint8_t> image(std::max<uint32_t>(c.size, 16), 0x5A);
        std::memcpy(image.data() + image.size() - 16, "Wtr Ver 01020304", 16);
        EXPECT_EQ(host.WTRLOAD(c.type, c.size, image.data()), c.result);
    }
    auto version = Export<uint32_t (*)(uint32_t, char*)>("QMXORVCmd_GetWTRVER");
    ASSERT_NE(version, nullptr);
    char text[17] = {};
    ASSERT_EQ(version(0, text), 0u);
    EXPECT_STREQ(text, "Wtr Ver 01020304") << "the last 16 bytes are the version record";

    ASSERT_EQ(host.GO(0, kRam), 0u);
    EXPECT_EQ(host.WTRLOAD(0, 32, std::vector<uint8_t>(32).data()), 0x02000000u);
    ASSERT_EQ(host.STOP(), 0u);
}

TEST_F(FlashLists, FlashClearListIsKeptWholeForOlderEmulators)
{
    Start({});
    std::array<uint8_t, 1024> list{}, back{};
    for (size_t i = 0; i < list.size(); ++i) {
        list[i] = uint8_t(i * 13);
    }
    list[0] = 255, list[1] = list[2] = list[3] = 0;
    ASSERT_EQ(host.SetFCLR(list.data()), 0u);
    ASSERT_EQ(host.GetFCLR(back.data()), 0u);
    EXPECT_EQ(back, list);

    std::array<uint8_t, 1024> tooMany{};
    tooMany[1] = 1;  // 256 entries
    EXPECT_EQ(host.SetFCLR(tooMany.data()), 0x01000000u);
    ASSERT_EQ(host.GetFCLR(back.data()), 0u);
    EXPECT_EQ(back, list) << "a refused list changes nothing";

    // A list given in the middle of a download keeps what was written.
    ASSERT_EQ(host.DWNP_OPEN(), 0u);
    const std::vector<uint8_t> image(mat.Bytes(), 0x6D);
    QMX_VERIFYERR_DATA verify{};
    ASSERT_EQ(host.WRITE(mat.start, mat.End(), 0, 2, image.data(), &verify), 0u);
    std::array<uint8_t, 1024> none{};
    ASSERT_EQ(host.SetFCLR(none.data()), 0u);
    ASSERT_EQ(host.DWNP_CLOSE(nullptr), 0u);
    EXPECT_EQ(emusim::MatImage(sim, mat), image);

    Start({5});
    EXPECT_EQ(host.SetFCLR(list.data()), 0x80000002u);
    EXPECT_EQ(host.GetFCLR(back.data()), 0x80000002u);
}

// Override ranges keep their blocks out of the download's erase list.
TEST_F(FlashLists, OverrideRangesAreReadBackAndRefusedOnesKeepTheLastOnes)
{
    Start({});
    QMXORV_FOVR_DATA ranges{};
    ranges.count = 1;
    ranges.start[0] = kFlash + 0x2000;
    ranges.end[0] = kFlash + 0x3FFF;
    ASSERT_EQ(host.SetFOVR(&ranges), 0u);
    QMXORV_FOVR_DATA bad = ranges;
    bad.start[0] += 4;
    EXPECT_EQ(host.SetFOVR(&bad), 0x01000000u);
    auto get = Export<uint32_t (*)(QMXORV_FOVR_DATA*)>("QMXORVCmd_GetFOVR");
    ASSERT_NE(get, nullptr);
    QMXORV_FOVR_DATA back{};
    ASSERT_EQ(get(&back), 0u);
    EXPECT_EQ(std::memcmp(&back, &ranges, sizeof back), 0);
}

// The first version's software-break rules: the flash-rewrite debug modes
// keep breaks out of internal flash, and only internal RAM and flash take one.
TEST_F(FlashLists, SoftwareBreakChecks)
{
    Start({});
    struct Case {
        const char* name;
        uint32_t rewriteMode;
        uint32_t address;
        uint32_t result;
    };
    const Case cases[] = {
        {"flash, rewrite mode on", 1, kFlash + 0x100, 0x01030408},
        {"RAM, rewrite mode on", 1, kRam + 0x100, 0},
        {"flash", 0, kFlash + 0x200, 0},
        {"external address", 0, 0x30000000, 0x01030402},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mcu::DbgRecord dbg = mcu::DefaultDbgRecord();
        mcu::SetLe32(dbg.data(), mcu::dbg::kFlashWrite1, c.rewriteMode);
        ASSERT_EQ(host.SetDBG(mcu::kDbgSize, dbg.data()), 0u);
        EXPECT_EQ(host.SetPB(0, c.address), c.result);
    }
}

// A save of the flash control registers that fails part way is never
// followed by a restore: the close reports the read's failure, no write
// start goes out and no register is written with a stale value. The
// protection opened for the save is closed again.
TEST_F(FlashLists, FailedRegisterSaveIsNotRestored)
{
    Start({1, 3});
    constexpr uint32_t kFasr = 0x7FFF81;
    sim.busRead = [this](uint32_t address, uint32_t) -> std::optional<uint32_t> {
        if (address == kFasr) {
            sim.faults[kMemRead].status = 0x0301;
        }
        return std::nullopt;
    };
    EXPECT_NE(Download(std::vector<uint8_t>(0x1000, 0x3C)), 0u);
    ASSERT_FALSE(sim.faults.empty()) << "the save reached FASR";
    EXPECT_TRUE(sim.Sent(kWriteStart).empty());
    for (const emusim::Logged* l : sim.Sent(kMemWrite)) {
        const size_t areas = size_t(l->params[5] << 8 | l->params[6]);
        EXPECT_NE(areas, 22u) << "no restore of the ORVA1 registers";
    }
    EXPECT_EQ(sfr::Get(sim, kPrcr, 2) & 0xFF, 0u);
}

}  // namespace

namespace {

constexpr uint16_t kMemFill = 0x2851;
constexpr uint32_t kDataFlash = 0x00100000, kReadEnable = 0x7FC0B0, kBlockEnable = 0x7FC0B1;

// An ORVA1-group MCU (class 3) with 16 data-flash blocks, eight to a
// read-enable bit: the enable register, and two block-enable bits.
class DataFlashEnable : public FirstGenFlashSession {
protected:
    void SetUp() override
    {
        Target t;
        t.mcuClass = 3;
        t.dataMat = {kDataFlash, 0x100, 16};
        t.enableRegisters = {{kReadEnable, 0x00, 0x81}, {kBlockEnable, 0x03, 0x00}};
        Start(t);
    }
    // The values the library wrote to one register by fills, in order.
    std::vector<uint8_t> Filled(uint32_t address) const
    {
        std::vector<uint8_t> values;
        for (const emusim::Logged* l : sim.Sent(kMemFill)) {
            const std::vector<uint8_t>& p = l->params;
            if ((uint32_t(p[7]) << 24 | uint32_t(p[8]) << 16 | uint32_t(p[9]) << 8 | p[10]) == address) {
                values.push_back(p.back());
            }
        }
        return values;
    }
};

TEST_F(DataFlashEnable, AWriteIntoTheDataFlashOpensReadingAndPutsTheRegisterBack)
{
    sim.target[kReadEnable] = 0x5A;
    ASSERT_EQ(host.DWNP_OPEN(), 0u);
    const uint8_t data[4] = {1, 2, 3, 4};
    QMX_VERIFYERR_DATA verify{};
    ASSERT_EQ(host.WRITE(kDataFlash, kDataFlash + 3, 0, 2, data, &verify), 0u);
    EXPECT_EQ(Filled(kReadEnable), (std::vector<uint8_t>{0x81, 0x5A})) << "the enable value, then the kept byte";
    EXPECT_EQ(sim.target[kReadEnable], 0x5A);
}

// While the program runs, a data-flash block whose enable bit is clear
// reads as erased.
TEST_F(DataFlashEnable, RunningReadsFollowTheBlockEnableBits)
{
    sim.target[kDataFlash] = 0x11;
    sim.target[kDataFlash + 8 * 0x100] = 0x22;
    sim.target[kBlockEnable] = 0x01;  // blocks 0 to 7 readable, 8 to 15 not
    ASSERT_EQ(host.GO(0, kRam), 0u);
    uint8_t first = 0, ninth = 0;
    host.DUMP(kDataFlash, kDataFlash, 0, &first);
    host.DUMP(kDataFlash + 8 * 0x100, kDataFlash + 8 * 0x100, 0, &ninth);
    ASSERT_EQ(host.STOP(), 0u);
    EXPECT_EQ(first, 0x11);
    EXPECT_EQ(ninth, 0xFF);
}

}  // namespace
