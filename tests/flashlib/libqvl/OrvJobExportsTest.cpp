#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/core/ApiConstants.h"
#include "flashlib/libqvl/OrvJobDevice.h"
#include "flashlib/libqvl/PtyJobFixture.h"
#include "sim/KilnFBootDevice.h"

namespace {

using namespace orvjob;
constexpr u32 NO_ERASE = 0x20;
constexpr u32 CRC32 = 2;

// A caller's whole programming job through the exported functions only: a
// session on a serial line whose far end is a simulated KilnF ORV device in
// boot mode, judged by srec_cat and python's crcmod.
class OrvJobExportsTest : public PtyJobTest<sim::KilnFBootDevice> {
protected:
    void SetUp() override
    {
        PtyJobTest::SetUp();
        if (HasFatalFailure()) return;
        Configure(device.kilnf);

        Load("-generate 0xFFFFE100 0xFFFFF302 -repeat-string 'orv-job;' -generate 0x100010 0x100093 "
             "-constant 0x5A -generate 0xFF7FFFF0 0xFF800000 -repeat-data 1 2 3");
    }

    // Open, connect through the generic boot protocol, set the clocks up and
    // change the rate, as a caller does before any memory operation.
    void Connect()
    {
        Open(1, 1, peer, INTERFACE_SERIAL);
        ASSERT_EQ(QVL_SetDrvConfig_(session, 1, &CallbackRecorder::OnDriverLog), 0u);
        ASSERT_EQ(QVL_SetConnectInfo_(session, 1, ID_CODE_SIZE, device.kilnf.idCode.data()), 0u);
        ASSERT_EQ(QVL_Connect_(session, SERIAL_MODE_ENTRY, 0, CONNECT_FLAG_BIG_ENDIAN), 0u)
            << std::hex << QVL_GetLastError_();
        ASSERT_EQ(QVL_SetupClock_(session, 0, INPUT_CLOCK, 0, 0), 0u) << std::hex << QVL_GetLastError_();
        ASSERT_EQ(QVL_SetupBaudrate_(session, RATE), 0u) << std::hex << QVL_GetLastError_();
        ASSERT_EQ(device.kilnf.authenticated, device.kilnf.idAuth == 0x00);
        EXPECT_EQ(device.kilnf.baudrates, std::vector<u32>{RATE});
        for (const auto& m : recorder.OfKind(EVENT_INFO_MESSAGE)) {
            EXPECT_EQ(m.text.find("5C5C5C5C"), std::string::npos) << "the ID code shown: " << m.text;
        }
    }

    // True when the driver log shows the bytes, also across the pieces in
    // which a reply was read.
    bool LogShows(const Bytes& secret) const
    {
        for (u32 direction : {0u, 1u}) {
            Bytes stream;
            for (const auto& entry : recorder.logs) {
                if (entry.direction == direction) stream.insert(stream.end(), entry.bytes.begin(), entry.bytes.end());
            }
            if (std::search(stream.begin(), stream.end(), secret.begin(), secret.end()) != stream.end()) return true;
        }
        return false;
    }

    u32 Job(u32 procedure, u32 flags)
    {
        return QVL_AutoProcedure_(session, procedure, image, AREA_COUNT, STARTS, ENDS, CRC32, flags);
    }
};

TEST_F(OrvJobExportsTest, TheConnectionDescribesTheDeviceFromItsSignature)
{
    Connect();
    tag_QVL_MemoryAreaInfo areas[64] = {};
    ASSERT_EQ(QVL_GetMemoryInfo_(session, areas), 4u) << "code flash, data flash, user boot and configuration";
    EXPECT_EQ(QVL_GetLastError_(), 0u);
    struct Expect {
        u32 type, start, size;
    } expected[] = {{AREA_CODE_FLASH_1, CODE1, 0x2000}, {AREA_DATA_FLASH_1, DATA1, 0x800},
                    {AREA_USER_BOOT_1, BOOT, 0x400}, {AREA_CONFIG, 0x00120040, 64}};
    for (const Expect& e : expected) {
        bool found = false;
        for (const auto& a : areas) found = found || (a.type == e.type && a.start == e.start && a.size == e.size);
        EXPECT_TRUE(found) << std::hex << e.type << " at " << e.start;
    }
}

TEST_F(OrvJobExportsTest, OneCallErasesWritesVerifiesAndReportsChecksums)
{
    LeaveOldContents(device.kilnf);
    Connect();
    ASSERT_EQ(Job(JOB, 0), 0u) << std::hex << QVL_GetLastError_();
    EXPECT_EQ(QVL_GetLastError_(), 0u);
    for (u32 i = 0; i < AREA_COUNT; ++i) {
        EXPECT_EQ(ProgrammingJobOracle::Dump(device.kilnf.memory, STARTS[i], ENDS[i]),
                  oracle.Expected(STARTS[i], ENDS[i]))
            << std::hex << STARTS[i];
    }
    oracle.ExpectReportedChecksums(recorder, 3);
}

TEST_F(OrvJobExportsTest, WritingOverProgrammedFlashWithoutEraseGivesTheDevicesWriteError)
{
    device.kilnf.memory[CODE1 + 0x200] = 0x00;
    Connect();
    EXPECT_EQ(Job(0x10, NO_ERASE), 0xE1000011u);
    EXPECT_EQ(QVL_GetLastError_(), 0xE1000011u);
    EXPECT_EQ(device.kilnf.memory.at(CODE1 + 0x200), 0x00) << "nothing erased";
}

TEST_F(OrvJobExportsTest, CancelFromTheProgressCallbackEndsTheJobAfterTheAbortFrame)
{
    Connect();
    recorder.informationReply = [](const CallbackRecorder::Information& i) {
        return i.kind == EVENT_INFO_PROGRESS && i.a == EVENT_OP_WRITE ? 1u : 0u;
    };
    EXPECT_EQ(Job(JOB, 0), 0xE3000001u);
    EXPECT_EQ(QVL_GetLastError_(), 0xE3000001u);
    EXPECT_EQ(device.kilnf.aborts, 1u);
    ASSERT_FALSE(device.kilnf.received.empty());
    EXPECT_EQ(device.kilnf.received.back().command, 0x93);
    EXPECT_TRUE(ProgrammingJobOracle::ReportSection(recorder, "Device checksum:").empty());
}

// A caller's callbacks run inside the job's call. What they call on the
// job's session, or to change the job's image, is refused, in the begin,
// progress and end reports alike, and the job goes on to its own end; so is
// a call that a report hands to another thread and waits for, as a window
// program passes its reports to its window's thread. The port is free once
// the session is closed.
TEST_F(OrvJobExportsTest, CallsFromTheReportsOfARunningJobThatWouldEndItAreRefusedAndTheJobRunsToItsEnd)
{
    LeaveOldContents(device.kilnf);
    Connect();
    const struct {
        const char* what;
        std::function<u32()> call;
    } calls[] = {
        {"closing the session", [&] { return QVL_Close_(session, 0); }},
        {"a second whole job", [&] { return Job(JOB, 0); }},
        {"deleting the job's image",
         [&] {
             QVLHex_Delete_(image);
             return QVL_GetLastError_();
         }},
    };
    const struct {
        u32 report;
        bool anotherThread;
    } froms[] = {{EVENT_INFO_BEGIN, false}, {EVENT_INFO_PROGRESS, false}, {EVENT_INFO_END, false},
                 {EVENT_INFO_PROGRESS, true}};
    for (const auto& c : calls) {
        for (const auto& from : froms) {
            SCOPED_TRACE(std::string(c.what) + " from report kind " + std::to_string(from.report) +
                         (from.anotherThread ? " on another thread" : ""));
            std::vector<u32> inside;  // what the call returned, and the last result it left
            recorder.informationReply = [&](const CallbackRecorder::Information& i) -> u32 {
                if (i.kind != from.report || i.a != EVENT_OP_WRITE || !inside.empty()) return 0;
                const auto call = [&] {
                    inside.push_back(c.call());
                    inside.push_back(QVL_GetLastError_());
                };
                from.anotherThread ? std::thread(call).join() : call();
                return 0;
            };
            ASSERT_EQ(Job(JOB, 0), 0u) << std::hex << QVL_GetLastError_();
            EXPECT_EQ(QVL_GetLastError_(), 0u) << "the job's own last result";
            EXPECT_EQ(inside, (std::vector<u32>{0xE2000106, 0xE2000106}));
            for (u32 a = 0; a < AREA_COUNT; ++a) {
                EXPECT_EQ(ProgrammingJobOracle::Dump(device.kilnf.memory, STARTS[a], ENDS[a]),
                          oracle.Expected(STARTS[a], ENDS[a]))
                    << std::hex << STARTS[a];
            }
        }
    }
    recorder.informationReply = nullptr;
    EXPECT_EQ(QVL_Close_(std::exchange(session, nullptr), 0), 0u);
    Open(1, 1, peer, INTERFACE_SERIAL);
}

// What the reports may still call: the last result and its text, the
// library's version, the job's image to read, and another session.
TEST_F(OrvJobExportsTest, TheReportsOfARunningJobReadTheLastResultAndTheImageAndCloseAnotherSession)
{
    Connect();
    PtyPeer otherLine;
    QVL_FLASHHANDLE* other = QVL_Open_(1, 1, otherLine.SlavePath().c_str(), INTERFACE_SERIAL, 0, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    bool called = false;
    u32 refused = 0, lastResult = 0, version = 0, read = 0, otherClosed = 1;
    char text[128] = {};
    u8 bytes[4] = {};
    recorder.informationReply = [&](const CallbackRecorder::Information& i) -> u32 {
        if (i.kind != EVENT_INFO_PROGRESS || i.a != EVENT_OP_WRITE || called) return 0;
        called = true;
        refused = QVL_Close_(session, 0);
        lastResult = QVL_GetLastErrorString_(1033, text, sizeof(text));
        version = QVL_GetVersion_();
        read = QVLHex_GetData_(image, 0xFFFFE100, sizeof(bytes), bytes, 0);
        otherClosed = QVL_Close_(other, 0);
        return 0;
    };
    ASSERT_EQ(Job(JOB, 0), 0u) << std::hex << QVL_GetLastError_();
    EXPECT_EQ(refused, 0xE2000106u);
    EXPECT_EQ(lastResult, 0xE2000106u);
    EXPECT_STREQ(text, "This function cannot be called in the current state.");
    EXPECT_EQ(version, 0x32400000u);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(std::string(bytes, bytes + 4), "orv-");
    EXPECT_EQ(otherClosed, 0u);
}

// A call from the end report of a failed job leaves the job's failure as the
// last result the caller reads afterwards.
TEST_F(OrvJobExportsTest, ACallFromTheEndReportOfAFailedJobLeavesTheJobsFailureAsTheLastResult)
{
    device.kilnf.memory[CODE1 + 0x200] = 0x00;
    Connect();
    u32 inside = 0;
    recorder.informationReply = [&](const CallbackRecorder::Information& i) -> u32 {
        char name[64];
        if (i.kind == EVENT_INFO_END && i.a == EVENT_OP_WRITE) inside = QVL_GetDeviceString_(session, 100, name);
        return 0;
    };
    EXPECT_EQ(Job(0x10, NO_ERASE), 0xE1000011u);
    EXPECT_EQ(inside, 0xE2000106u);
    EXPECT_EQ(QVL_GetLastError_(), 0xE1000011u);
}

}  // namespace

namespace {

// ID codes cross the line when the device asks for one and when it is read
// back into an image; the driver log shows neither, only that they crossed.
TEST_F(OrvJobExportsTest, IdCodesNeverReachTheDriverLog)
{
    Connect();
    EXPECT_FALSE(LogShows(device.kilnf.idCode)) << "the ID code given for authentication";
    EXPECT_TRUE(LogShows(Bytes(16, '*')));
    EXPECT_TRUE(LogShows(Bytes{0x01, 0x00, 0x01, 0x00, 0xFF, 0x03})) << "other exchanges are logged as they are";
}

TEST_F(OrvJobExportsTest, AnIdCodeReadBackGoesIntoTheImageButNotIntoTheLog)
{
    device.kilnf.idAuth = 0xFF;  // no authentication: the configuration read asks the device for its ID
    const Bytes stored(16, 0x6D);
    device.kilnf.answers[0x2B] = stored;
    device.kilnf.answers[0x21] = {0xFF};            // protection byte
    device.kilnf.answers[0x27] = Bytes(32, 0xFF);   // option bytes
    device.kilnf.answers[0x4B] = {0xFF};            // byte order
    Connect();
    QVL_HEXHANDLE* back = QVLHex_Create_();
    const u32 start = 0x00120040, end = 0x0012007F;
    ASSERT_EQ(QVL_RangeReadArray_(session, back, 1, &start, &end, 0), 0u) << std::hex << QVL_GetLastError_();
    u8 area[64] = {};
    ASSERT_EQ(QVLHex_GetData_(back, start, sizeof(area), area, 0), 0u);
    QVLHex_Delete_(back);
    EXPECT_NE(std::search(area, area + sizeof(area), stored.begin(), stored.end()), area + sizeof(area));
    EXPECT_FALSE(LogShows(stored));
}

}  // namespace
