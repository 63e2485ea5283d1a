/*
 * Runs whole programming jobs through the exported QVL functions against a simulated Drov device
 * at the far end of a serial line. SetUp gives the device its area table and ID code and loads the
 * image, Connect opens the session, and Job programs five address ranges in one call. The tests
 * then compare the device's memory, its log of writes and the recorded callbacks with what the
 * oracle expects. Connect has to come before Job, which uses the session it opens.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/core/ApiConstants.h"
#include "flashlib/libqvl/PtyJobFixture.h"
#include "sim/ZantBootDevice.h"

namespace {

using Span = std::pair<u32, u32>;

// A Drov device's map: code flash in two records that continue each other,
// data flash right behind it, then configuration, security and block
// protection areas.
constexpr u32 CODE = 0x00000000, CODE_END = 0x0001FFFF;
constexpr u32 DATA = 0x00020000, DATA_END = 0x00021FFF;
constexpr u32 CONFIG = 0x0FFF0000, CONFIG_END = 0x0FFF00FF;
constexpr u32 SECURITY = 0x0FFF0200, SECURITY_END = 0x0FFF027F;
constexpr u32 PROTECTION = 0x0FFF0400, PROTECTION_END = 0x0FFF040F;

// A caller's whole programming job through the exported functions only: a
// session on a serial line whose far end is a simulated Drov device in boot
// mode, judged by srec_cat and python's crcmod.
class DrovJobExportsTest : public PtyJobTest<sim::ZantBootDevice> {
protected:
    void SetUp() override
    {
        PtyJobTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        // An entry begins with the area's kind, first address and last address. The kind decides
        // the type reported after connecting: 0x00 code flash, 0x20 data flash, 0x40
        // configuration, 0x30 security and 0x50 block protection.
        device.zant.areas = {{0x00, CODE, 0x0000FFFF, 0x2000, 0x80, 4, 4},
                             {0x00, 0x00010000, CODE_END, 0x2000, 0x80, 4, 4},
                             {0x20, DATA, DATA_END, 0x100, 4, 4, 4},
                             {0x40, CONFIG, CONFIG_END, 0x100, 0x10, 0x10, 0x10},
                             {0x30, SECURITY, SECURITY_END, 0x80, 0x10, 0x10, 0x10},
                             {0x50, PROTECTION, PROTECTION_END, 0x10, 0x10, 0x10, 0x10}};
        device.zant.idCodes = {{0, id}};

        // Code flash data over the border of its two records, data flash, two
        // pieces of configuration, security and block protection.
        Load("-generate 0x0FF00 0x10234 -repeat-string 'drov-job;' -generate 0x20010 0x20093 "
             "-constant 0x5A -generate 0x0FFF0000 0x0FFF0010 -repeat-data 1 2 3 "
             "-generate 0x0FFF0040 0x0FFF0080 -repeat-data 4 5 -generate 0x0FFF0200 0x0FFF0230 -constant 0x77 "
             "-generate 0x0FFF0400 0x0FFF0410 -constant 0xA5");
    }

    // Kept apart from SetUp so that a test can change the device's memory before the session
    // starts. The address ranges loaded into the image exclude their end: 0x0FF00 to 0x10234 fills
    // up to 0x10233 and crosses the record border at 0x10000.
    void Connect()
    {
        ConnectWithId(PROTOCOL_GENERIC_DROV, peer, id, 12000000);
        if (HasFatalFailure()) return;
        // The device must have seen exactly one change of speed, to 115200.
        EXPECT_EQ(device.zant.baudrates, std::vector<u32>{115200});
    }

    // The two arrays pair up by index and the ends are inclusive. Code flash is passed as one
    // range although the device describes it in two records, so the library has to work across the
    // border.
    u32 Job(u32 procedure, u32 flags)
    {
        const u32 starts[] = {CODE, DATA, CONFIG, SECURITY, PROTECTION};
        const u32 ends[] = {CODE_END, DATA_END, CONFIG_END, SECURITY_END, PROTECTION_END};
        return QVL_AutoProcedure_(session, procedure, image, 5, starts, ends, CHECKSUM_KIND_CRC32, flags);
    }

    const Bytes id = Bytes(32, 0x3C);
};

TEST_F(DrovJobExportsTest, TheConnectionDescribesTheDeviceFromItsAreaTable)
{
    Connect();
    // Room for 64 entries, of which the call fills and counts six.
    tag_QVL_MemoryAreaInfo areas[64] = {};
    ASSERT_EQ(QVL_GetMemoryInfo_(session, areas), 6u) << std::hex << QVL_GetLastError_();
    // Sizes follow from inclusive ends: 0x0000FFFF - 0 + 1 = 0x10000. The two code records stay
    // separate entries even though they are adjacent.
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
    // Like the byte above, this lies outside the loaded data (0x20010 to 0x20092 in data flash),
    // so writing alone would leave it in place and the comparison would fail.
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
    // Configuration data was loaded at offsets 0x00-0x0F and 0x40-0x7F, and the upper piece must
    // be written first. Security follows, then block protection as the last write.
    EXPECT_EQ(tail, (std::vector<Span>{{CONFIG + 0x40, CONFIG + 0x7F}, {CONFIG, CONFIG + 0x0F},
                                       {SECURITY, SECURITY + 0x2F}, {PROTECTION, PROTECTION_END}}));
    // One checksum is expected for each of the five ranges passed to the job.
    oracle.ExpectReportedChecksums(recorder, 5);
}

TEST_F(DrovJobExportsTest, WhatTheJobWroteReadsBackThroughTheLibrary)
{
    Connect();
    ASSERT_EQ(Job(0x10, 0), 0u) << std::hex << QVL_GetLastError_();
    // Reading goes into a new image, so the comparison cannot pick up bytes from the one that was
    // programmed.
    QVL_HEXHANDLE* back = QVLHex_Create_();
    const u32 start = CODE, end = CODE_END;
    ASSERT_EQ(QVL_RangeReadArray_(session, back, 1, &start, &end, OPT_READ_COMMAND_14), 0u)
        << std::hex << QVL_GetLastError_();
    std::string bytes(CODE_END - CODE + 1, '\0');
    ASSERT_EQ(QVLHex_GetData_(back, start, static_cast<u32>(bytes.size()), reinterpret_cast<u8*>(bytes.data()), 0),
              0u);
    // The bytes have been copied into the string by now, so the handle can be deleted before they
    // are compared.
    QVLHex_Delete_(back);
    EXPECT_EQ(bytes, oracle.Expected(CODE, CODE_END));
}

TEST_F(DrovJobExportsTest, CancelFromTheProgressCallbackAbortsTheWrite)
{
    Connect();
    // A nonzero reply to a progress event asks for cancellation. Other operations get 0, so the
    // job runs on until it reports progress on writing.
    recorder.informationReply = [](const CallbackRecorder::Information& i) {
        return i.kind == EVENT_INFO_PROGRESS && i.a == EVENT_OP_WRITE ? 1u : 0u;
    };
    EXPECT_EQ(Job(JOB, 0), 0xE3000001u);
    EXPECT_EQ(QVL_GetLastError_(), 0xE3000001u);
    // The device has to be told to stop, exactly once; returning the error to the caller is not
    // enough.
    EXPECT_EQ(device.zant.aborts, 1u);
    // A cancelled job must not report device checksums, which would describe a half-written
    // device.
    EXPECT_TRUE(ProgrammingJobOracle::ReportSection(recorder, "Device checksum:").empty());
}

}  // namespace
