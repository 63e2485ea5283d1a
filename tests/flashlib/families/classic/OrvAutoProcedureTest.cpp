/*
 * Drives the engine's AutoProcedure with different step masks, range lists and option bits, and
 * checks which operations begin, which commands reach the simulated device and which result
 * remains. The mask picks erase, write, verify and checksum steps, while the options can skip or
 * widen them. The fixture's image holds just 16 bytes, 0x400 above the start of CODE1. Checksum
 * results land in the shared device record, where a later run replaces them.
 */
#include "OrvFixture.h"

namespace {

class OrvAutoProcedureTest : public OrvFixture {
protected:
    void SetUp() override
    {
        OrvFixture::SetUp();
        const Bytes data(0x10, 0x6B);
        image.SetData(CODE1 + 0x400, 0x10, data.data(), 0);
    }

    u32 Run(u32 mask, const AddressRange& ranges, u32 kind, u32 opts)
    {
        return engine.AutoProcedure(mask, image, ranges, kind, opts);
    }

    HexBuffer image;
};

TEST_F(OrvAutoProcedureTest, StepsThatRunAndStepsThatDoNot)
{
    const AddressRange code = Ranges({{CODE1, CODE1_END}});
    struct Case {
        const char* name;
        u32 mask, opts;
        AddressRange ranges;
        u32 result;
        std::vector<u32> operations;
    };
    // As the cases show, bits 0 and 2 ask for erases, 0x10 for a write and 0x20 for a verify. A
    // write brings its own erase, so 0x30 begins three operations. The address errors list no
    // operations because a bad range must be found before anything is erased.
    const Case cases[] = {
        {"one erase only, the widest", 0x7, 0, code, 0, {EVENT_OP_ERASE, EVENT_OP_ERASE}},
        {"erase skipped by the option", 0x1, 0x20, code, qvlerr::NO_DATA_OR_NOT_SUPPORTED, {}},
        {"write with verify", 0x30, 0, code, 0, {EVENT_OP_ERASE, EVENT_OP_WRITE, EVENT_OP_VERIFY}},
        {"verify alone, of erased flash", 0x20, 0, code, qvlerr::DATA_MISMATCH, {EVENT_OP_VERIFY}},
        {"the caller's verify bit is dropped", 0x10, 0x10000, code, 0, {EVENT_OP_ERASE, EVENT_OP_WRITE}},
        {"every area whatever the list", 0x10, 0x1000000, Ranges({{0xFFFFFF00, 0xFFFFFFFF}}), 0,
         {EVENT_OP_ERASE, EVENT_OP_WRITE}},
        {"a range across two adjacent areas is split", 0x10, 0, Ranges({{CODE1 + 0x400, CODE1 + 0x40F}, {DATA1, BOOT_END}}),
         0, {EVENT_OP_ERASE, EVENT_OP_WRITE}},
        {"a range over a gap between areas", 0x10, 0, Ranges({{CODE1, CODE2 + 0x3FF}}), qvlerr::INVALID_ADDRESS, {}},
        {"a range one byte past the last area", 0x10, 0, Ranges({{BOOT, BOOT_END + 1}}), qvlerr::INVALID_ADDRESS, {}},
        {"an unaligned range erase", 0x4, 0, Ranges({{CODE1, CODE1 + 0x10}}), qvlerr::INVALID_ADDRESS, {}},
    };
    for (const Case& c : cases) {
        // Clearing the memory gives the verify-alone case erased flash to compare with. The
        // received commands are kept across all cases, so the 0x1C count after the loop covers the
        // whole table.
        recorder.information.clear();
        sim.memory.clear();
        EXPECT_EQ(Run(c.mask, c.ranges, 2, c.opts), c.result) << c.name;
        EXPECT_EQ(BeginOperations(), c.operations) << c.name;
        EXPECT_EQ(GetResult(), c.result) << c.name;
    }
    // The erase-all step also cleared the configuration.
    EXPECT_EQ(CountCommand(0x1C), 1u);
    // The range form itself refuses what the procedure splits.
    EXPECT_EQ(engine.RangeWriteArray(image, Ranges({{DATA1, BOOT_END}}), 0), qvlerr::INVALID_ADDRESS);
}

TEST_F(OrvAutoProcedureTest, AnImageWithoutDataTouchesNoDevice)
{
    HexBuffer empty;
    // A write normally erases first, so the empty image has to be noticed before that erase or the
    // flash would be lost for nothing.
    EXPECT_EQ(engine.AutoProcedure(0x10, empty, Ranges({{CODE1, CODE1_END}}), 2, 0),
              qvlerr::NO_DATA_OR_NOT_SUPPORTED);
    EXPECT_TRUE(sim.received.empty());
}

TEST_F(OrvAutoProcedureTest, ChecksumsByRangeOrByArea)
{
    const AddressRange work = Ranges({{CODE1, CODE1_END}, {DATA1, DATA1_END}});
    // 0x1030 is write, verify and the device checksum (0x1000); each of the two ranges costs one
    // 0x18 command.
    ASSERT_EQ(Run(0x1030, work, 2, 0), 0u);
    ASSERT_EQ(device.deviceChecksums.size(), 2u);
    EXPECT_EQ(CountCommand(0x18), 2u);
    EXPECT_EQ(device.deviceChecksums[0].firstAddress, CODE1);
    EXPECT_TRUE(device.fileChecksums.empty());

    // The image sum alone still ends with the report.
    recorder.information.clear();
    sim.received.clear();
    ASSERT_EQ(Run(0x2000, work, 2, 0), 0u);
    EXPECT_TRUE(sim.received.empty());
    EXPECT_TRUE(device.deviceChecksums.empty());
    ASSERT_EQ(device.fileChecksums.size(), 2u);
    const auto messages = recorder.OfKind(EVENT_INFO_MESSAGE);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[1].text, "CRC-32 checksum result:");

    // The additive kind goes area by area, as does option bit 25.
    for (const auto& [kind, opts] : std::vector<std::pair<u32, u32>>{{1, 0}, {2, 0x2000000}}) {
        // The list still names two ranges, but four results are expected because the sums now
        // follow the areas and not the list.
        sim.received.clear();
        ASSERT_EQ(Run(0x3000, work, kind, opts), 0u);
        EXPECT_EQ(device.deviceChecksums.size(), 4u) << kind;  // every writable area kind
        EXPECT_EQ(CountCommand(kind == 1 ? 0x4D : 0x18), 4u) << kind;
        EXPECT_EQ(device.checksumKind, kind);
    }
}

TEST_F(OrvAutoProcedureTest, FirstFailureEndsTheJob)
{
    sim.errorStatus[0x13] = 0xE2;
    // 0x3030 also asks for both checksums. After the failed write even the image sum is dropped,
    // though it needs no device.
    EXPECT_EQ(Run(0x3030, Ranges({{CODE1, CODE1_END}}), 2, 0), qvlerr::DEVICE_WRITE);
    EXPECT_EQ(CountCommand(0x18), 0u);
    EXPECT_TRUE(recorder.OfKind(EVENT_INFO_MESSAGE).empty());
}

}  // namespace
