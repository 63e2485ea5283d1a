#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/core/ApiConstants.h"
#include "flashlib/libqvl/PtyJobFixture.h"
#include "sim/KilnFBootDevice.h"

namespace {

using Span = std::pair<u32, u32>;

// Where a KPX device's long signature puts its areas: code flash from 0, data
// flash at 0xFF200000 behind eleven reserved blocks, user boot at 0x01000000.
constexpr u32 CODE = 0x00000000, CODE_END = 0x0000FFFF;
constexpr u32 RESERVED = 0xFF200000;
constexpr u32 DATA = 0xFF202C00, DATA_END = 0xFF203FFF;
constexpr u32 BOOT = 0x01000000;
// The configuration of a ROM-mode image: twelve 16-byte blocks, then the OTP
// and lock-bit maps of 98 bytes.
constexpr u32 CONFIG = 0x0FF00040, OTP = 0x0FF01000, LOCK = 0x0FF02000;
constexpr u32 MAP_LENGTH = 98;
constexpr u32 WITH_CONFIGURATION = JOB | 0x100 | 0x200;  // and write and verify the option settings

// A caller's programming job through the exported functions only, on a serial
// line whose far end is a simulated classic ZANT device of the KPX kind in
// boot mode, judged by srec_cat and python's crcmod.
class ZantJobExportsTest : public PtyJobTest<sim::KilnFBootDevice> {
protected:
    void SetUp() override
    {
        PtyJobTest::SetUp();
        if (HasFatalFailure()) return;
        sim::KilnFSim& kilnf = device.kilnf;
        kilnf.typeCode = {0x11, 0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};  // KPX, block erase, 4-byte units
        kilnf.signature = sim::KilnFSignature(
            "TESSARO-ZANT-KPX", {{0x400, 64}, {}, {}, {}, {0x400, 1}, {0x400, 16}, {}, {}}, true);

        Load("-generate 0x0100 0x2302 -repeat-string 'zant-job;' -generate 0xFF202C10 0xFF202C94 -constant 0x5A "
             "-generate 0x0FF00040 0x0FF00100 -repeat-data 9 8 7 6 5 -generate 0x0FF01000 0x0FF01062 -constant 0xFF "
             "-generate 0x0FF02000 0x0FF02001 -constant 0xF0 -generate 0x0FF02001 0x0FF02062 -constant 0xFF");
        if (HasFatalFailure()) return;
        // The same records behind the header of a consolidated file: an image in ROM mode.
        const std::string rom = folder.Write("rom.hex", "/Consolidated HEX;\r\n" + folder.Read("in.hex"));
        QVLHex_Delete_(image);
        image = QVLHex_Create_();
        ASSERT_EQ(QVLHex_LoadFile_(image, rom.c_str(), 0), 0u);
    }

    void Connect(const Bytes& firstPassword)
    {
        Open(PROTOCOL_GENERIC_ZANT, TOOL_SERIAL, peer, INTERFACE_SERIAL);
        if (HasFatalFailure()) return;
        ASSERT_EQ(QVL_SetConnectInfo_(session, 2, 32, firstPassword.data()), 0u);
        ASSERT_EQ(QVL_SetConnectInfo_(session, 3, 32, device.kilnf.secondPassword.data()), 0u);
        ASSERT_EQ(QVL_Connect_(session, SERIAL_MODE_ENTRY, 0, 0), 0u) << std::hex << QVL_GetLastError_();
    }

    void ConnectAndSetUp()
    {
        Connect(device.kilnf.firstPassword);
        if (HasFatalFailure()) return;
        ASSERT_EQ(QVL_SetupClock_(session, 0, 12000000, 0, 0), 0u) << std::hex << QVL_GetLastError_();
        ASSERT_EQ(QVL_SetupBaudrate_(session, 115200), 0u) << std::hex << QVL_GetLastError_();
        EXPECT_EQ(device.kilnf.baudrates, std::vector<u32>{115200});
    }

    u32 Job(u32 procedure)
    {
        const u32 starts[] = {CODE, DATA};
        const u32 ends[] = {CODE_END, DATA_END};
        return QVL_AutoProcedure_(session, procedure, image, 2, starts, ends, CHECKSUM_KIND_CRC32, 0);
    }

    // The image's bytes over [start, start + length), as srec_cat lays them
    // out; `start` begins a piece of the image.
    std::string Cut(u32 start, u32 length) const { return oracle.Expected(start, start + length - 1); }

    static std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
};

TEST_F(ZantJobExportsTest, TheConnectionDescribesTheDeviceFromItsLongSignature)
{
    ConnectAndSetUp();
    tag_QVL_MemoryAreaInfo areas[64] = {};
    ASSERT_EQ(QVL_GetMemoryInfo_(session, areas), 4u) << std::hex << QVL_GetLastError_();
    const struct {
        u32 type, start, size;
    } expected[] = {{AREA_CODE_FLASH_1, CODE, 0x10000},
                    {AREA_DATA_FLASH_1, RESERVED, 0x2C00},
                    {AREA_DATA_FLASH_1, DATA, 0x1400},
                    {AREA_USER_BOOT_1, BOOT, 0x400}};
    for (const auto& e : expected) {
        bool found = false;
        for (const auto& a : areas) found = found || (a.type == e.type && a.start == e.start && a.size == e.size);
        EXPECT_TRUE(found) << std::hex << e.type << " at " << e.start;
    }
}

TEST_F(ZantJobExportsTest, AWrongPasswordStopsTheClockSetUp)
{
    Connect(Bytes(32, 0x00));
    const u32 result = QVL_SetupClock_(session, 0, 12000000, 0, 0);
    EXPECT_NE(result, 0u);
    EXPECT_EQ(QVL_GetLastError_(), result);
    EXPECT_TRUE(device.kilnf.baudrates.empty());
}

TEST_F(ZantJobExportsTest, OneCallProgramsMemoryAndTheConfigurationOfARomModeImage)
{
    device.kilnf.memory[CODE + 0x8000] = 0x00;  // left from an earlier program: the job erases it
    device.kilnf.memory[DATA + 0x700] = 0x11;
    ConnectAndSetUp();
    ASSERT_EQ(Job(WITH_CONFIGURATION), 0u) << std::hex << QVL_GetLastError_();
    EXPECT_EQ(QVL_GetLastError_(), 0u);
    for (const Span& s : {Span{CODE, CODE_END}, {DATA, DATA_END}}) {
        EXPECT_EQ(ProgrammingJobOracle::Dump(device.kilnf.memory, s.first, s.second),
                  oracle.Expected(s.first, s.second))
            << std::hex << s.first;
    }
    ASSERT_EQ(device.kilnf.config.size(), 12u);
    const std::string config = Cut(CONFIG, 12 * 16);
    for (u32 block = 0; block < 12; ++block) {
        EXPECT_EQ(Text(device.kilnf.config.at(0x40 + block * 16)), config.substr(block * 16, 16)) << block;
    }
    EXPECT_EQ(Text(device.kilnf.lastSet.at(0x22)), Cut(LOCK, MAP_LENGTH));
    EXPECT_EQ(Text(device.kilnf.lastSet.at(0x2D)), Cut(OTP, MAP_LENGTH));
    oracle.ExpectReportedChecksums(recorder, 2);
}

}  // namespace
