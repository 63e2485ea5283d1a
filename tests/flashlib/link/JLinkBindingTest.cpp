#include <dlfcn.h>

#include <cstring>

#include "JLinkFixture.h"

namespace {

using Calls = std::vector<std::string>;

TEST(JLinkLibraryAbsentTest, EveryOperationFailsWithAResultCode)
{
    // RTLD_NOLOAD only asks whether the library is already mapped, so a null result shows that no
    // earlier test left it loaded. A leftover copy could turn the failures expected below into
    // successes.
    ASSERT_EQ(dlopen(JLINK_FAKE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the stand-in is still loaded";
    FakeClock clock;
    Driver_JLink link(0, nullptr);
    EXPECT_FALSE(GetJLinkDll().IsLoaded());
    EXPECT_EQ(link.Open("123456", 1, 0), qvlerr::TOOL_NOT_SUPPORTED);
    EXPECT_EQ(GetResultInternalMessage(), "File not found: libjlinkarm.so");
    EXPECT_EQ(GetLastErrorMessage(LANGUAGE_ENGLISH), "This tool is not supported. (File not found: libjlinkarm.so)");

    u8 bytes[8] = {};
    u32 value = 0;
    char text[8] = {};
    // The calls run while the table is being built, so the results are captured before the loop
    // compares them, and the name tells which call went wrong.
    const struct {
        const char* name;
        u32 result;
    } missing[] = {
        {"SetupSWD", link.SetupSWD(1000000)},
        {"WriteAPDP", link.WriteAPDP(0, true, 0)},
        {"ReadAPDP", link.ReadAPDP(0, true, &value)},
        {"ReadAPDPMulti", link.ReadAPDPMulti(12, true, 2, &value)},
        {"WriteMemory", link.WriteMemory(0x20000000, 8, bytes)},
        {"ReadMemory", link.ReadMemory(0x20000000, 8, bytes)},
        {"WriteMemory32", link.WriteMemory32(0x20000000, 1)},
        {"Debugger_ReadMemory", link.Debugger_ReadMemory(0, 8, bytes)},
        {"Debugger_WriteMemory", link.Debugger_WriteMemory(0, 8, bytes)},
        {"JLink_ExecuteCommand", link.JLink_ExecuteCommand("Halt", text, 8)},
        {"Debugger_Reset", link.Debugger_Reset(0)},
        {"Debugger_ConnectDevice", link.Debugger_ConnectDevice()},
        {"Debugger_Halt", link.Debugger_Halt()},
        {"Debugger_Step", link.Debugger_Step()},
        {"Debugger_Run", link.Debugger_Run()},
        {"Debugger_ClearAllBreakPoint", link.Debugger_ClearAllBreakPoint()},
    };
    for (const auto& c : missing) EXPECT_EQ(c.result, qvlerr::TOOL_NOT_SUPPORTED) << c.name;
    // This call returns a bool and has no room for a code, so false stands for the failure and the
    // recorded result carries the reason.
    EXPECT_FALSE(link.Debugger_IsHalted());
    EXPECT_EQ(GetResult(), qvlerr::TOOL_NOT_SUPPORTED);
    // SendRecv fails on the state of the unopened link rather than on the absent library, and
    // closing a link that never opened counts as success.
    EXPECT_EQ(link.SendRecv(bytes, 8, bytes, 8), qvlerr::INVALID_STATE);
    EXPECT_EQ(link.Close(0), 0u);

    tag_QVL_CommListInfo records[2];
    ::SetResult(qvlerr::INVALID_ARGUMENT);
    // An unrelated code was recorded first, so finding it unchanged shows that the empty listing
    // left the last result alone.
    EXPECT_EQ(Driver_JLink::GetCommList(100, 2, records), 0u);
    EXPECT_EQ(GetResult(), qvlerr::INVALID_ARGUMENT);  // the listing records nothing
}

TEST(JLinkLibraryAbsentTest, LibraryIsLookedUpInTheProgramFolderFirst)
{
    JLinkDll beside(JLINK_FAKE_BESIDE);  // exists only beside the test program
    beside.Load();
    EXPECT_TRUE(beside.IsLoaded());
    EXPECT_NE(beside.Functions().AccessBatch, nullptr);
    EXPECT_NE(beside.Functions().UartRead, nullptr);
    // Unload clears the function table too, so Open reads as null afterwards instead of pointing
    // into a library that was let go.
    beside.Unload();
    EXPECT_FALSE(beside.IsLoaded());
    EXPECT_EQ(beside.Functions().Open, nullptr);

    JLinkDll nowhere("libjlinkarm-nowhere.so");
    nowhere.Load();
    EXPECT_FALSE(nowhere.IsLoaded());
}

TEST_F(JLinkTest, OtherLinksAndListingsNeverUnloadTheLibraryUnderAnOpenSession)
{
    JLinkDll& binding = GetJLinkDll();
    Driver_JLink& session = OpenLink(1);
    {
        // The inner scope destroys the failed link before the checks, so its Open and its
        // destructor are both covered: the user count must still be 1.
        Driver_JLink failed(0, &events);
        EXPECT_NE(failed.Open("999", 1, 0), 0u);
    }
    tag_QVL_CommListInfo records[4];
    EXPECT_EQ(Driver_JLink::GetCommList(100, 4, records), 1u);
    EXPECT_TRUE(binding.IsLoaded());
    EXPECT_EQ(binding.GetUserCount(), 1u);

    AddTargetStep(2, {0x06});
    const u8 request[2] = {0x01, 0x02};
    u8 reply = 0;
    EXPECT_EQ(session.SendRecv(request, 2, &reply, 1), 0u);
    EXPECT_EQ(reply, 0x06);

    // Destroying the driver gives up the last use of the binding. The session reference dangles
    // from here on.
    link.reset();
    EXPECT_EQ(binding.GetUserCount(), 0u);
    EXPECT_FALSE(binding.IsLoaded());  // the last user is gone
}

TEST_F(JLinkTest, ASecondLinkDoesNotTakeOverTheOpenProbeConnection)
{
    Driver_JLink& session = OpenLink(1);
    {
        Driver_JLink second(0, &events);
        // Cleared after the second link is built, so the empty log belongs to the refused Open
        // alone.
        fake.ClearLogs();
        EXPECT_EQ(second.Open("123456", 10, 0), qvlerr::TOOL_CONNECT);
        EXPECT_TRUE(fake.Calls().empty());
    }
    // The second link is destroyed by now, and its clean-up must not have closed a connection it
    // never held.
    EXPECT_EQ(FAKE_JLINK(fake, FakeJLink_IsOpen)(), 1);
    tag_QVL_CommStatus status;
    EXPECT_EQ(session.GetCommStatus(&status), 0u);
    session.Close(0);
    Driver_JLink next(0, &events);
    EXPECT_EQ(next.Open("123456", 10, 0), 0u);  // free again once closed
}

TEST_F(JLinkTest, ListingNamesProbesBySerialNumberAndTriesEach)
{
    // Together with the fixture's 123456 this makes three probes. 3000000000 is above 2147483647,
    // so printing it as a signed 32-bit number would give -1294967296.
    AddProbe(3000000000u, "J-Link Stand-in EDU", "", 0);
    AddProbe(42, "J-Link Stand-in BASE", "", 1);
    tag_QVL_CommListInfo records[4];
    // The 0xCC fill marks unwritten bytes, which shows below that reserved and the fourth record
    // stay untouched.
    std::memset(records, 0xCC, sizeof(records));
    u32 count = 0;
    ASSERT_TRUE(AbstractDriver::GetCommList(100, 4, records, &count));
    ASSERT_EQ(count, 3u);
    const struct {
        const char* name;
        const char* description;
        u8 available;
    } expected[] = {{"123456", "J-Link Stand-in PLUS", 1},
                    {"3000000000", "J-Link Stand-in EDU", 0},  // cannot be opened
                    {"42", "J-Link Stand-in BASE", 1}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_STREQ(records[i].name, expected[i].name);
        EXPECT_STREQ(records[i].description, expected[i].description);
        EXPECT_EQ(records[i].available, expected[i].available);
        EXPECT_EQ(records[i].name[63], '\0');
        EXPECT_EQ(u32{records[i].reserved}, 0xCCCCCCCCu);  // not written
    }
    EXPECT_EQ(static_cast<u8>(records[3].name[0]), 0xCC);
    EXPECT_EQ(FAKE_JLINK(fake, FakeJLink_IsOpen)(), 0);  // every probe tried was closed again

    // A maximum of 1 cuts the three probes down to one record, and an error from the library's
    // list call gives 0 records rather than a negative count.
    EXPECT_EQ(Driver_JLink::GetCommList(100, 1, records), 1u);
    FakeResult("JLINKARM_EMU_GetList", -1);
    EXPECT_EQ(Driver_JLink::GetCommList(100, 4, records), 0u);
}

TEST_F(JLinkTest, ListingWhileASessionIsOpenLeavesItsConnectionAlone)
{
    AddProbe(42, "J-Link Stand-in BASE", "", 1);
    OpenLink(1);
    tag_QVL_CommListInfo records[2];
    ASSERT_EQ(Driver_JLink::GetCommList(100, 2, records), 2u);
    // OpenLink cleared the logs, so these empty lists speak for the listing alone.
    EXPECT_TRUE(fake.Calls("JLINKARM_Open").empty());
    EXPECT_TRUE(fake.Calls("JLINKARM_Close").empty());
    EXPECT_TRUE(fake.Calls("JLINK_EMU_Select").empty());
    EXPECT_EQ(FAKE_JLINK(fake, FakeJLink_IsOpen)(), 1);
    EXPECT_STREQ(records[1].name, "42");
    EXPECT_STREQ(records[1].description, "J-Link Stand-in BASE");
    // Probe 42 could be opened, yet it is reported as unavailable because it is not tried while a
    // session holds the connection.
    EXPECT_EQ(records[1].available, 0);
}

}  // namespace
