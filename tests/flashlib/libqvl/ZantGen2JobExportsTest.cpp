#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/ResultCodes.h"
#include "flashlib/libqvl/PtyJobFixture.h"
#include "sim/ZantBootDevice.h"

namespace {

using Span = std::pair<u32, u32>;

// A ZANT Gen2 device of the T3QX group: code flash, data flash, configuration,
// security and block protection, and a reserved record the library leaves out.
constexpr u32 CODE = 0x00000000, CODE_END = 0x0003FFFF;
constexpr u32 DATA = 0x08000000, DATA_END = 0x08001FFF;
constexpr u32 CONFIG = 0x0FFF0000, CONFIG_END = 0x0FFF00FF;
constexpr u32 SECURITY = 0x0FFF0200, SECURITY_END = 0x0FFF027F;
constexpr u32 PROTECTION = 0x0FFF0400, PROTECTION_END = 0x0FFF040F;

struct Gen2Device : sim::ZantBootDevice {
    Gen2Device() : ZantBootDevice(true) {}
};

// A caller's programming job through the exported functions only, on a serial
// line whose far end is a simulated ZANT Gen2 device in boot mode, judged by
// srec_cat and python's crcmod.
class ZantGen2JobExportsTest : public PtyJobTest<Gen2Device> {
protected:
    void SetUp() override
    {
        PtyJobTest::SetUp();
        if (HasFatalFailure()) return;
        device.zant.areas = {{0x00, CODE, CODE_END, 0x2000, 0x80, 4, 4},
                             {0x20, DATA, DATA_END, 0x100, 4, 4, 4},
                             {0x70, 0x0FFE0000, 0x0FFE00FF, 0x100, 0x10, 0x10, 0x10},
                             {0x40, CONFIG, CONFIG_END, 0x100, 0x10, 0x10, 0x10},
                             {0x30, SECURITY, SECURITY_END, 0x80, 0x10, 0x10, 0x10},
                             {0x50, PROTECTION, PROTECTION_END, 0x10, 0x10, 0x10, 0x10}};
        device.zant.idCodes = {{0, id}};
        device.zant.readChunk = 700;  // reads come in pieces that are not a power of two

        // One piece of configuration and one of security: this device group
        // still writes their heads after the rest.
        Load("-generate 0x1FF00 0x20234 -repeat-string 'zant-gen2;' -generate 0x08000010 0x08000093 -constant 0x5A "
             "-generate 0x0FFF0000 0x0FFF0030 -repeat-data 1 2 3 -generate 0x0FFF0200 0x0FFF0230 -constant 0x77 "
             "-generate 0x0FFF0400 0x0FFF0410 -constant 0xA5");
    }

    void Connect()
    {
        ConnectWithId(PROTOCOL_GENERIC_ZANT, peer, id, 16000000);
        if (HasFatalFailure()) return;
        EXPECT_EQ(device.zant.baudrates, std::vector<u32>{115200});
    }

    u32 Job(u32 procedure)
    {
        const u32 starts[] = {CODE, DATA, CONFIG, SECURITY, PROTECTION};
        const u32 ends[] = {CODE_END, DATA_END, CONFIG_END, SECURITY_END, PROTECTION_END};
        return QVL_AutoProcedure_(session, procedure, image, 5, starts, ends, CHECKSUM_KIND_CRC32, 0);
    }

    const Bytes id = Bytes(32, 0x5D);
};

TEST_F(ZantGen2JobExportsTest, TheConnectionLeavesTheReservedRecordOut)
{
    Connect();
    tag_QVL_MemoryAreaInfo areas[64] = {};
    ASSERT_EQ(QVL_GetMemoryInfo_(session, areas), 5u) << std::hex << QVL_GetLastError_();
    const u32 types[] = {AREA_CODE_FLASH_1, AREA_DATA_FLASH_1, AREA_CONFIG, AREA_SECURITY, AREA_BLOCK_PROTECTION};
    const u32 starts[] = {CODE, DATA, CONFIG, SECURITY, PROTECTION};
    for (size_t i = 0; i < std::size(types); ++i) {
        EXPECT_EQ(areas[i].type, types[i]) << i;
        EXPECT_EQ(areas[i].start, starts[i]) << i;
    }
    EXPECT_EQ(device.zant.idKindsTried, Bytes{0});
}

TEST_F(ZantGen2JobExportsTest, OneCallProgramsTheDeviceHeadsLastAndReportsChecksums)
{
    device.zant.memory[CODE + 0x30000] = 0x00;  // left from an earlier program: the job erases it
    device.zant.memory[DATA + 0x1000] = 0x11;
    Connect();
    ASSERT_EQ(Job(JOB), 0u) << std::hex << QVL_GetLastError_();
    EXPECT_EQ(QVL_GetLastError_(), 0u);
    for (const Span& s : {Span{CODE, CODE_END}, {DATA, DATA_END}, {CONFIG, CONFIG_END}, {SECURITY, SECURITY_END},
                          {PROTECTION, PROTECTION_END}}) {
        EXPECT_EQ(ProgrammingJobOracle::Dump(device.zant.memory, s.first, s.second),
                  oracle.Expected(s.first, s.second))
            << std::hex << s.first;
    }
    // The first 16 bytes of configuration and of security after the rest of
    // their data, block protection after everything else.
    ASSERT_GE(device.zant.writes.size(), 5u);
    const std::vector<Span> tail(device.zant.writes.end() - 5, device.zant.writes.end());
    EXPECT_EQ(tail, (std::vector<Span>{{CONFIG + 0x10, CONFIG + 0x2F}, {CONFIG, CONFIG + 0x0F},
                                       {SECURITY + 0x10, SECURITY + 0x2F}, {SECURITY, SECURITY + 0x0F},
                                       {PROTECTION, PROTECTION_END}}));
    oracle.ExpectReportedChecksums(recorder, 5);
}

TEST_F(ZantGen2JobExportsTest, WhatTheJobWroteReadsBackAndSumsAsCrcmodSays)
{
    Connect();
    ASSERT_EQ(Job(0x10), 0u) << std::hex << QVL_GetLastError_();
    QVL_HEXHANDLE* back = QVLHex_Create_();
    const u32 start = 0x1F000, end = 0x20FFF;
    ASSERT_EQ(QVL_RangeReadArray_(session, back, 1, &start, &end, 0), 0u) << std::hex << QVL_GetLastError_();
    std::string bytes(end - start + 1, '\0');
    ASSERT_EQ(QVLHex_GetData_(back, start, static_cast<u32>(bytes.size()), reinterpret_cast<u8*>(bytes.data()), 0),
              0u);
    QVLHex_Delete_(back);
    EXPECT_EQ(bytes, oracle.Expected(start, end));

    u32 crc = 0;
    ASSERT_EQ(QVL_RangeChecksum_(session, CHECKSUM_KIND_CRC32, start, end, 0, &crc), 0u)
        << std::hex << QVL_GetLastError_();
    char text[16];
    snprintf(text, sizeof text, "%08X", crc);
    EXPECT_EQ(text, oracle.Crc(start, end));
}

TEST_F(ZantGen2JobExportsTest, ARefusedReadIsTheDevicesErrorAndStoresNothing)
{
    Connect();
    device.zant.readRefusal = 0xD0;  // every read request refused with an address error
    QVL_HEXHANDLE* back = QVLHex_Create_();
    const u32 start = CODE, end = CODE + 3;
    EXPECT_EQ(QVL_RangeReadArray_(session, back, 1, &start, &end, 0), qvlerr::DEVICE_ADDRESS);
    u8 bytes[4];
    EXPECT_NE(QVLHex_GetData_(back, start, sizeof bytes, bytes, 0x400), 0u) << "no byte of the range was stored";
    QVLHex_Delete_(back);
}

TEST_F(ZantGen2JobExportsTest, ASkipPastTheRangeEndsAReadAndFailsAVerify)
{
    Connect();
    const u32 start = 0x1FF00, end = start + 0x0F;  // where the image's code starts
    device.zant.skips[start] = 0x200;                // the device leaves more than the read range out
    QVL_HEXHANDLE* back = QVLHex_Create_();
    EXPECT_EQ(QVL_RangeReadArray_(session, back, 1, &start, &end, 0), 0u) << std::hex << QVL_GetLastError_();
    u8 bytes[0x10];
    EXPECT_NE(QVLHex_GetData_(back, start, sizeof bytes, bytes, 0x400), 0u) << "nothing stored for the skip";
    QVLHex_Delete_(back);
    EXPECT_EQ(QVL_Verify_(session, image, AREA_CODE_FLASH_1, 0), qvlerr::DATA_MISMATCH);
}

}  // namespace
