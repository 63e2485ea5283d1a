#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/core/ApiConstants.h"
#include "fakes/CallbackRecorder.h"
#include "flashlib/families/classic/ProgrammingJobOracle.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"
#include "flashlib/libqvl/QvlLibrary.h"
#include "sim/PtyPeer.h"
#include "sim/ZantBootDevice.h"

namespace {

#define BIND(name) name##_ = QVL_FN(lib, name)

using Bytes = std::vector<u8>;
using Span = std::pair<u32, u32>;

// A Drov device's map: code flash in two records that continue each other,
// data flash right behind it, then configuration, security and block
// protection areas.
constexpr u32 CODE = 0x00000000, CODE_END = 0x0001FFFF;
constexpr u32 DATA = 0x00020000, DATA_END = 0x00021FFF;
constexpr u32 CONFIG = 0x0FFF0000, CONFIG_END = 0x0FFF00FF;
constexpr u32 SECURITY = 0x0FFF0200, SECURITY_END = 0x0FFF027F;
constexpr u32 PROTECTION = 0x0FFF0400, PROTECTION_END = 0x0FFF040F;
constexpr u32 JOB = 0x1 | 0x10 | 0x20 | 0x1000 | 0x2000;  // erase, write, verify, device and file checksums
constexpr u32 SERIAL_MODE_ENTRY = 1;

// A caller's whole programming job through the exported functions only: a
// session on a serial line whose far end is a simulated Drov device in boot
// mode, judged by srec_cat and python's crcmod.
class DrovJobExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        BIND(QVL_Open);
        BIND(QVL_Close);
        BIND(QVL_GetLastError);
        BIND(QVL_SetConnectInfo);
        BIND(QVL_Connect);
        BIND(QVL_SetupClock);
        BIND(QVL_SetupBaudrate);
        BIND(QVL_GetMemoryInfo);
        BIND(QVL_AutoProcedure);
        BIND(QVL_RangeReadArray);
        BIND(QVLHex_Create);
        BIND(QVLHex_Delete);
        BIND(QVLHex_LoadFile);
        BIND(QVLHex_GetData);
        ASSERT_TRUE(QVL_Open_ && QVL_Close_ && QVL_GetLastError_ && QVL_SetConnectInfo_ && QVL_Connect_ &&
                    QVL_SetupClock_ && QVL_SetupBaudrate_ && QVL_GetMemoryInfo_ && QVL_AutoProcedure_ &&
                    QVL_RangeReadArray_ && QVLHex_Create_ && QVLHex_Delete_ && QVLHex_LoadFile_ && QVLHex_GetData_);

        device.zant.areas = {{0x00, CODE, 0x0000FFFF, 0x2000, 0x80, 4, 4},
                             {0x00, 0x00010000, CODE_END, 0x2000, 0x80, 4, 4},
                             {0x20, DATA, DATA_END, 0x100, 4, 4, 4},
                             {0x40, CONFIG, CONFIG_END, 0x100, 0x10, 0x10, 0x10},
                             {0x30, SECURITY, SECURITY_END, 0x80, 0x10, 0x10, 0x10},
                             {0x50, PROTECTION, PROTECTION_END, 0x10, 0x10, 0x10, 0x10}};
        device.zant.idCodes = {{0, id}};

        // Code flash data over the border of its two records, data flash, two
        // pieces of configuration, security and block protection.
        RunTool("srec_cat -generate 0x0FF00 0x10234 -repeat-string 'drov-job;' -generate 0x20010 0x20093 "
                "-constant 0x5A -generate 0x0FFF0000 0x0FFF0010 -repeat-data 1 2 3 "
                "-generate 0x0FFF0040 0x0FFF0080 -repeat-data 4 5 -generate 0x0FFF0200 0x0FFF0230 -constant 0x77 "
                "-generate 0x0FFF0400 0x0FFF0410 -constant 0xA5 -o " + input + " -intel");
        image = QVLHex_Create_();
        ASSERT_EQ(QVLHex_LoadFile_(image, input.c_str(), 0), 0u);
    }

    void TearDown() override
    {
        if (session != nullptr) QVL_Close_(session, 0);
        if (image != nullptr) QVLHex_Delete_(image);
    }

    void Connect()
    {
        session = QVL_Open_(PROTOCOL_GENERIC_DROV, TOOL_SERIAL, peer.SlavePath().c_str(), INTERFACE_SERIAL, 0,
                            &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        ASSERT_NE(session, nullptr) << std::hex << QVL_GetLastError_();
        ASSERT_EQ(QVL_SetConnectInfo_(session, 1, static_cast<u32>(id.size()), id.data()), 0u);
        ASSERT_EQ(QVL_Connect_(session, SERIAL_MODE_ENTRY, 0, 0), 0u) << std::hex << QVL_GetLastError_();
        ASSERT_EQ(QVL_SetupClock_(session, 0, 12000000, 0, 0), 0u) << std::hex << QVL_GetLastError_();
        ASSERT_EQ(QVL_SetupBaudrate_(session, 115200), 0u) << std::hex << QVL_GetLastError_();
        EXPECT_EQ(device.zant.baudrates, std::vector<u32>{115200});
    }

    u32 Job(u32 procedure, u32 flags)
    {
        const u32 starts[] = {CODE, DATA, CONFIG, SECURITY, PROTECTION};
        const u32 ends[] = {CODE_END, DATA_END, CONFIG_END, SECURITY_END, PROTECTION_END};
        return QVL_AutoProcedure_(session, procedure, image, 5, starts, ends, CHECKSUM_KIND_CRC32, flags);
    }

    const Bytes id = Bytes(32, 0x3C);
    QvlLibrary lib;
    TempFolder folder;
    CallbackRecorder recorder;
    sim::ZantBootDevice device;
    PtyPeer peer{[this](const Bytes& chunk) { return device.Feed(chunk); }};
    std::string input = folder.Path("in.hex");
    ProgrammingJobOracle oracle{folder, input};
    QVL_FLASHHANDLE* session = nullptr;
    QVL_HEXHANDLE* image = nullptr;
    decltype(&QVL_Open) QVL_Open_ = nullptr;
    decltype(&QVL_Close) QVL_Close_ = nullptr;
    decltype(&QVL_GetLastError) QVL_GetLastError_ = nullptr;
    decltype(&QVL_SetConnectInfo) QVL_SetConnectInfo_ = nullptr;
    decltype(&QVL_Connect) QVL_Connect_ = nullptr;
    decltype(&QVL_SetupClock) QVL_SetupClock_ = nullptr;
    decltype(&QVL_SetupBaudrate) QVL_SetupBaudrate_ = nullptr;
    decltype(&QVL_GetMemoryInfo) QVL_GetMemoryInfo_ = nullptr;
    decltype(&QVL_AutoProcedure) QVL_AutoProcedure_ = nullptr;
    decltype(&QVL_RangeReadArray) QVL_RangeReadArray_ = nullptr;
    decltype(&QVLHex_Create) QVLHex_Create_ = nullptr;
    decltype(&QVLHex_Delete) QVLHex_Delete_ = nullptr;
    decltype(&QVLHex_LoadFile) QVLHex_LoadFile_ = nullptr;
    decltype(&QVLHex_GetData) QVLHex_GetData_ = nullptr;
};

TEST_F(DrovJobExportsTest, TheConnectionDescribesTheDeviceFromItsAreaTable)
{
    Connect();
    tag_QVL_MemoryAreaInfo areas[64] = {};
    ASSERT_EQ(QVL_GetMemoryInfo_(session, areas), 6u) << std::hex << QVL_GetLastError_();
    const struct {
        u32 type, start, size;
    } expected[] = {{AREA_CODE_FLASH_1, CODE, 0x10000},        {AREA_CODE_FLASH_1, 0x10000, 0x10000},
                    {AREA_DATA_FLASH_1, DATA, 0x2000},         {AREA_CONFIG, CONFIG, 0x100},
                    {AREA_SECURITY, SECURITY, 0x80},           {AREA_BLOCK_PROTECTION, PROTECTION, 0x10}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(areas[i].type, expected[i].type) << i;
        EXPECT_EQ(areas[i].start, expected[i].start) << i;
        EXPECT_EQ(areas[i].size, expected[i].size) << i;
    }
    EXPECT_EQ(device.zant.idKindsTried, Bytes{0}) << "the stored ID code, accepted at once";
}

TEST_F(DrovJobExportsTest, OneCallProgramsTheDeviceInItsWriteOrderAndReportsChecksums)
{
    device.zant.memory[CODE + 0x8000] = 0x00;  // left from an earlier program: the job erases it
    device.zant.memory[DATA + 0x700] = 0x11;
    Connect();
    ASSERT_EQ(Job(JOB, 0), 0u) << std::hex << QVL_GetLastError_();
    EXPECT_EQ(QVL_GetLastError_(), 0u);
    for (const Span& s : {Span{CODE, CODE_END}, {DATA, DATA_END}, {CONFIG, CONFIG_END}, {SECURITY, SECURITY_END},
                          {PROTECTION, PROTECTION_END}}) {
        EXPECT_EQ(ProgrammingJobOracle::Dump(device.zant.memory, s.first, s.second),
                  oracle.Expected(s.first, s.second))
            << std::hex << s.first;
    }
    // The configuration head after the rest of the configuration area, block
    // protection after everything else.
    const std::vector<Span> tail(device.zant.writes.end() - 4, device.zant.writes.end());
    EXPECT_EQ(tail, (std::vector<Span>{{CONFIG + 0x40, CONFIG + 0x7F}, {CONFIG, CONFIG + 0x0F},
                                       {SECURITY, SECURITY + 0x2F}, {PROTECTION, PROTECTION_END}}));
    oracle.ExpectReportedChecksums(recorder, 5);
}

TEST_F(DrovJobExportsTest, WhatTheJobWroteReadsBackThroughTheLibrary)
{
    Connect();
    ASSERT_EQ(Job(0x10, 0), 0u) << std::hex << QVL_GetLastError_();
    QVL_HEXHANDLE* back = QVLHex_Create_();
    const u32 start = CODE, end = CODE_END;
    ASSERT_EQ(QVL_RangeReadArray_(session, back, 1, &start, &end, OPT_READ_COMMAND_14), 0u)
        << std::hex << QVL_GetLastError_();
    std::string bytes(CODE_END - CODE + 1, '\0');
    ASSERT_EQ(QVLHex_GetData_(back, start, static_cast<u32>(bytes.size()), reinterpret_cast<u8*>(bytes.data()), 0),
              0u);
    QVLHex_Delete_(back);
    EXPECT_EQ(bytes, oracle.Expected(CODE, CODE_END));
}

TEST_F(DrovJobExportsTest, CancelFromTheProgressCallbackAbortsTheWrite)
{
    Connect();
    recorder.informationReply = [](const CallbackRecorder::Information& i) {
        return i.kind == EVENT_INFO_PROGRESS && i.a == EVENT_OP_WRITE ? 1u : 0u;
    };
    EXPECT_EQ(Job(JOB, 0), 0xE3000001u);
    EXPECT_EQ(QVL_GetLastError_(), 0xE3000001u);
    EXPECT_EQ(device.zant.aborts, 1u);
    EXPECT_TRUE(ProgrammingJobOracle::ReportSection(recorder, "Device checksum:").empty());
}

}  // namespace
