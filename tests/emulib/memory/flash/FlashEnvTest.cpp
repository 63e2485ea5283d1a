#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <vector>

#include "emulib/harness/CodeFlashArea.h"
#include "emulib/harness/SfrImage.h"
#include "emulib/link/LinkFixture.h"
#include "mcu/McuRecords.h"
#include "memory/CheckSum.h"
#include "memory/DataFlashRead.h"
#include "memory/Download.h"
#include "memory/FlashCache.h"
#include "memory/FlashWrite.h"
#include "memory/MemRead.h"
#include "memory/MemWrite.h"

// What a flash write and a data-flash read borrow from the target and give
// back: the flash access registers, the data-flash read enable, and the
// checksum record the write leaves for the download close.
namespace {

using namespace mcu;

constexpr uint32_t kFlash = 0xFFFF8000;
constexpr uint32_t kBlock = 0x1000;
constexpr uint32_t kBlocks = 8;
constexpr uint32_t kData = 0x00100000, kDataBlock = 0x400, kDataBlocks = 4;
constexpr uint32_t kReadEnable = 0x0007FC40, kWriteEnable = 0x0007FC50;
constexpr uint32_t kReadUnit = 0x400;

struct RegSpec {
    uint32_t address, bytes;
};

// Byte, word and long-word flash access registers, then the data-flash
// read- and write-enable registers of the information record.
const RegSpec kRegs[] = {{0x007FC402, 1}, {0x007FC412, 1}, {0x0008C289, 1}, {0x00080008, 2}, {0x007FC454, 2},
                         {0x007FFFB2, 2}, {0x007FFFB4, 2}, {0x007FFFCA, 2}, {0x007FFFE8, 2}, {0x007FFFB6, 2},
                         {kReadEnable, 2}, {kWriteEnable, 2}, {0x00080018, 4}};

void SetGroup(InfoRecord& info, uint32_t g, uint32_t address, uint32_t size, uint32_t clear, uint32_t set)
{
    uint8_t* p = info.data();
    SetLe32(p, info::kRegEntries + 4 * g, 1);
    SetLe32(p, info::RegCell(info::kRegAddr, g, 0), address);
    SetLe32(p, info::RegCell(info::kRegSize, g, 0), size);
    SetLe32(p, info::RegCell(info::kRegClear, g, 0), clear);
    SetLe32(p, info::RegCell(info::kRegSet, g, 0), set);
}

// A code-flash MCU (class 0) with a data mat and register operation groups
// 0 (read enable), 1 (write enable), 3 (RAM enable) and 4 (module stop).
class FlashEnvTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        InitQmxIfMcuData_Mcu();
        InitQmxIfMcuData_Dwn();
        InitMcuData_Flash();
        InitDataFlashReadEnable();
        fw_[fw::kMcuClass] = 0;
        OverrideFwCtrlData(&fw_);
        SetFwCtrlData();
        SetMcuDefData();
        def_ = GetMcuDefData();
        def_[2] = kReadUnit;
        OverrideMcuDefData(&def_);
        SetMcuDefData();
        AreaRecord area = CodeFlashArea(kBlocks, kBlock);
        uint8_t* a = area.data();
        SetLe32(a, area::kDfCount, 1);
        SetLe32(a, area::kDfStart, kData);
        SetLe32(a, area::kDfBlockSize, kDataBlock);
        SetLe32(a, area::kDfBlocks, kDataBlocks);
        InfoRecord info = DefaultInfoRecord();
        SetLe32(info.data(), info::kWorkRamStart, 0x20000000);
        SetLe32(info.data(), info::kWorkRamSize, 0x400);
        SetLe32(info.data(), info::kRegGroups, 5);
        SetGroup(info, 0, kReadEnable, 1, 0x000F, 0x000F);
        SetGroup(info, 1, kWriteEnable, 1, 0x0000, 0x0001);
        SetGroup(info, 3, 0x00080008, 1, 0x0001, 0x0001);
        SetGroup(info, 4, 0x00080018, 2, 0x0003, 0x0000);
        SetKeptMcuRecords(area, info);
        DeleteFlashRomCacheMem();
        NewFlashRomCacheMem(area);
        InitFlashRomCacheMemFlg();
        for (uint32_t b = 0; b < kBlocks; ++b) {
            sim.flashBlocks[kFlash + b * kBlock] = kBlock;
        }
    }
    void TearDown() override
    {
        OverrideFwCtrlData(nullptr);
        OverrideMcuDefData(nullptr);
        DeleteFlashRomCacheMem();
    }

    uint32_t Reg(uint32_t address, uint32_t bytes) { return sfr::Get(sim, address, bytes); }
    void SetReg(uint32_t address, uint32_t bytes, uint32_t value) { sfr::Put(sim, address, bytes, value); }
    std::map<uint32_t, uint32_t> Regs()
    {
        std::map<uint32_t, uint32_t> values;
        for (const RegSpec& r : kRegs) values[r.address] = Reg(r.address, r.bytes);
        return values;
    }
    // The registers at the moment the emulator receives this command.
    void SnapshotAt(uint16_t word)
    {
        const emusim::EmuSim::Command original = sim.commands[word];
        sim.commands[word].handle = [this, original](const std::vector<uint8_t>& p) {
            during = Regs();
            return original.handle(p);
        };
    }

    FwCtrlRecord fw_{};
    McuDefRecord def_{};
    std::map<uint32_t, uint32_t> during;
};

TEST_F(FlashEnvTest, FlashAccessRegistersAreSetForTheWriteAndWrittenBackWithTheirKeys)
{
    const std::map<uint32_t, uint32_t> before = {
        {0x007FC402, 0x11},   {0x007FC412, 0x22},   {0x0008C289, 0x33},   {0x00080008, 0x0100},
        {0x007FC454, 0x0000}, {0x007FFFB2, 0x0012}, {0x007FFFB4, 0x0034}, {0x007FFFCA, 0x0056},
        {0x007FFFE8, 0x0078}, {0x007FFFB6, 0x009A}, {kReadEnable, 0x0005}, {kWriteEnable, 0x0000},
        {0x00080018, 0xFFFFFFF3}};
    for (const RegSpec& r : kRegs) SetReg(r.address, r.bytes, before.at(r.address));
    SnapshotAt(0x2859);

    const std::vector<uint8_t> data(kBlock, 0x5A);
    SetDwnpOpenData(1);
    QMX_VERIFYERR_DATA record{};
    ASSERT_EQ(DO_WRITE(kFlash, kFlash + kBlock - 1, 0, 2, data.data(), &record), 0u);
    SetDwnpOpenData(0);
    ASSERT_EQ(WriteFlashExec(0), 0u);
    ASSERT_FALSE(during.empty()) << "the write started";

    // During the write: RAM enabled, FCU RAM enabled, data flash readable,
    // modules started; the rest as found.
    std::map<uint32_t, uint32_t> whileWriting = before;
    whileWriting[0x00080008] = 0x0101;
    whileWriting[0x007FC454] = 0xC401;
    whileWriting[kReadEnable] = 0x2D0F;
    whileWriting[0x00080018] = 0xFFFFFFF0;
    EXPECT_EQ(during, whileWriting);

    // After it: every saved value back, with the key its register needs.
    std::map<uint32_t, uint32_t> after = before;
    after[0x007FC454] = 0xC400;
    after[0x007FFFB2] = 0xAA12;
    after[0x007FFFB4] = 0x5534;
    after[0x007FFFB6] = 0xCC9A;
    after[kReadEnable] = 0x2D05;
    after[kWriteEnable] = 0x1E00;
    EXPECT_EQ(Regs(), after);
}

TEST_F(FlashEnvTest, ADataFlashReadOpensTheReadEnableAndPutsItBack)
{
    SetReg(kReadEnable, 2, 0x0005);
    SnapshotAt(0x2850);
    uint8_t buffer[16] = {};
    ASSERT_EQ(DO_DUMP(kData, kData + 15, 0, buffer), 0u);
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(during[kReadEnable], 0x2D0Fu) << "open while the data flash is read";
    EXPECT_EQ(Reg(kReadEnable, 2), 0x2D05u) << "the value found, with its key";

    // Blocks of the read-enable unit map to the register's bits from bit 0;
    // a block no bit covers is not readable.
    const struct {
        uint32_t block;
        int32_t enabled;
    } cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {4, 0}};
    SetReg(kReadEnable, 2, 0x0005);
    for (const auto& c : cases) {
        int32_t enabled = -1;
        ASSERT_EQ(GetRegDataFlashReadBlockEnable(c.block * kReadUnit + 8, &enabled), 0u);
        EXPECT_EQ(enabled, c.enabled) << "block " << c.block;
    }
}

TEST_F(FlashEnvTest, TheChecksumRecordGetsTheDataFlashAndUserMatEntries)
{
    DbgRecord dbg = DefaultDbgRecord();
    SetLe32(dbg.data(), dbg::kEmuOption, 1);
    SetKeptDbgRecord(dbg);
    // Erased flash, except one data-flash byte the cache does not know of.
    for (uint32_t i = 0; i < kDataBlocks * kDataBlock; ++i) {
        sim.target[kData + i] = 0xFF;
    }
    for (uint32_t i = 0; i < kBlocks * kBlock; ++i) {
        sim.target[kFlash + i] = 0xFF;
    }
    sim.target[kData + 0x123] = 0x00;
    std::vector<uint8_t> data(2 * kBlock);
    std::iota(data.begin(), data.end(), uint8_t(7));
    ClrResultCheckSum();
    SetDwnpOpenData(1);
    QMX_VERIFYERR_DATA record{};
    ASSERT_EQ(DO_WRITE(kFlash, kFlash + 2 * kBlock - 1, 0, 2, data.data(), &record), 0u);
    ASSERT_EQ(WriteFlashExec(0), 0u);
    SetDwnpOpenData(0);

    // The sums are of the bytes the target holds, each taken unsigned.
    uint32_t dataSum = 0, userSum = 0;
    for (uint32_t i = 0; i < kDataBlocks * kDataBlock; ++i) dataSum += sim.target[kData + i];
    for (uint32_t i = 0; i < kBlocks * kBlock; ++i) userSum += sim.target[kFlash + i];
    QMX_DWNP_CHKSUM_DATA sums{};
    GetCheckSum(&sums);
    ASSERT_EQ(+sums.count, 2);
    EXPECT_EQ(+sums.code[0], 1) << "data flash first";
    EXPECT_EQ(+sums.result[0], 0u) << "its sum differs from the cache's";
    EXPECT_EQ(+sums.sum[0], dataSum);
    EXPECT_EQ(+sums.code[1], 3) << "then the user mat";
    EXPECT_EQ(+sums.result[1], 1u);
    EXPECT_EQ(+sums.sum[1], userSum);
}

}  // namespace
