#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "emulib/harness/RamOnlyTarget.h"
#include "emulib/link/LinkFixture.h"
#include "mcu/McuRecords.h"
#include "memory/Download.h"
#include "memory/FlashCache.h"
#include "memory/MemArea.h"
#include "memory/MemFill.h"
#include "memory/MemWrite.h"
#include "memory/MramWrite.h"

namespace {

using namespace mcu;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRam = 0x20000000, kDataMat = 0x00100000;
constexpr uint32_t kRamEnable = 0x00080008, kModuleStop = 0x00080018;
constexpr uint32_t kFclk = 0x007FC040, kReadEnable = 0x007FC440;

// A class-0 MCU with RAM and a data mat of two 0x800-byte blocks; the RAM
// enable and module-stop registers, and one data-flash read-enable register.
class WritePathTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        InitQmxIfMcuData_Mcu();
        InitQmxIfMcuData_Dwn();
        fw_[fw::kMcuClass] = 0;
        fw_[20] = 1;  // the data-flash clock is set around data-flash accesses
        OverrideFwCtrlData(&fw_);
        SetFwCtrlData();
        SetMcuDefData();
        RamOnlyRecords records = RamOnlyTarget(kRam);
        AreaRecord& area = records.area;
        uint8_t* a = area.data();
        SetLe32(a, area::kExCount, 0);
        SetLe32(a, area::kDfCount, 1);
        SetLe32(a, area::kDfStart, kDataMat);
        SetLe32(a, area::kDfBlockSize, 0x800);
        SetLe32(a, area::kDfBlocks, 2);
        InfoRecord& info = records.info;
        uint8_t* p = info.data();
        SetLe32(p, info::kRegGroups, 5);
        for (uint32_t g = 0; g < 5; ++g) {
            SetLe32(p, info::kRegEntries + 4 * g, 1);
        }
        auto cell = [&](uint32_t group, uint32_t address, uint32_t size, uint32_t clear, uint32_t set) {
            SetLe32(p, info::RegCell(info::kRegAddr, group, 0), address);
            SetLe32(p, info::RegCell(info::kRegSize, group, 0), size);
            SetLe32(p, info::RegCell(info::kRegClear, group, 0), clear);
            SetLe32(p, info::RegCell(info::kRegSet, group, 0), set);
        };
        cell(0, kReadEnable, 1, 0x0003, 0x0003);
        cell(3, kRamEnable, 1, 0x0001, 0x0001);
        cell(4, kModuleStop, 2, 0x0001, 0x0000);
        SetKeptMcuRecords(area, info);
        DeleteFlashRomCacheMem();
        NewFlashRomCacheMem(area);
        InitFlashRomCacheMemFlg();
        sim.log.clear();
    }
    void TearDown() override
    {
        SetDwnpOpenData(0);
        OverrideFwCtrlData(nullptr);
        DeleteFlashRomCacheMem();
    }
    // Register writes (one-unit fills) to the given addresses, in order.
    std::vector<uint32_t> RegisterWrites(const std::vector<uint32_t>& of) const
    {
        std::vector<uint32_t> writes;
        for (const emusim::Logged* l : sim.Sent(0x2851)) {
            const Bytes& p = l->params;
            const uint32_t at = uint32_t(p[7]) << 24 | p[8] << 16 | p[9] << 8 | p[10];
            if (std::find(of.begin(), of.end(), at) != of.end()) {
                writes.push_back(at);
            }
        }
        return writes;
    }
    FwCtrlRecord fw_{};
};

// A store into the data mat's cache has the data-flash clock set and the
// read enable opened around it, each put back afterwards in that order.
TEST_F(WritePathTest, DataMatStoreHasTheClockAndTheReadEnableAroundIt)
{
    const Bytes data = {1, 2, 3, 4};
    QMX_VERIFYERR_DATA record{};
    ASSERT_EQ(DO_WRITE(kDataMat + 0x10, kDataMat + 0x13, 0, 0, data.data(), &record), 0u);
    EXPECT_EQ(RegisterWrites({kFclk, kReadEnable}),
              (std::vector<uint32_t>{kFclk, kReadEnable, kFclk, kReadEnable}));
    Bytes cached(4);
    GetFlashRomCacheData(fmat::kData, kDataMat + 0x10, 4, 0, cached.data());
    EXPECT_EQ(cached, data);
}

// A fill of RAM while a download is open enables the RAM it covers around
// itself, as reads and writes do.
TEST_F(WritePathTest, FillEnablesTheRamItFillsWhileADownloadIsOpen)
{
    SetDwnpOpenData(1);
    const uint8_t pattern = 0x5A;
    QMX_VERIFYERR_DATA record{};
    ASSERT_EQ(DO_FILL(kRam, kRam + 0xFF, 0, 0, 1, &pattern, &record), 0u);
    EXPECT_EQ(RegisterWrites({kRamEnable, kModuleStop}),
              (std::vector<uint32_t>{kRamEnable, kModuleStop, kRamEnable, kModuleStop}));
    EXPECT_EQ(sim.target[kRam + 0xFF], 0x5A);
}

// The boot MRAM of a big-endian area is programmed with every 4-byte group
// reversed; a little-endian one as it lies.
TEST_F(WritePathTest, BootMramOfABigEndianAreaGoesWithItsGroupsReversed)
{
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        uint8_t order;
        Bytes sent;
    };
    for (const Case& c : {Case{0, data}, Case{1, {4, 3, 2, 1, 8, 7, 6, 5}}}) {
        SCOPED_TRACE(int(c.order));
        sim.log.clear();
        ASSERT_EQ(WriteMramPart(marea::kMramBoot, 0xFF7F0000, data.data(), 8, c.order, false), 0u);
        const auto writes = sim.Sent(0x285E);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(Bytes(writes[0]->params.begin() + 9, writes[0]->params.end()), c.sent);
    }
}

}  // namespace
