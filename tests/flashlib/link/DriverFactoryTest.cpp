/*
 * Checks the static entry points that create a link for a tool number and list its ports, then the
 * behaviour a link inherits when it has no debug port. The listing is compared with a direct call
 * to the Linux port listing, so the test does not depend on which ports the machine has. A small
 * link backed by a byte map shows how the 32-bit memory calls are built on the byte-wise ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "api/core/Result.h"
#include "link/AbstractDriver.h"
#include "link/Driver_COM.h"
#include "link/platform/posix/LinuxCOM.h"

namespace {

TEST(DriverFactoryTest, CreatesTheSerialLinkAndNothingForUnknownTools)
{
    std::unique_ptr<AbstractDriver> serial(AbstractDriver::CreateDriver(1, 3, nullptr));
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->GetType(), 1u);
    EXPECT_EQ(serial->savedTimeout, 5000u);
    tag_QVL_CommStatus status;
    EXPECT_EQ(serial->GetCommStatus(&status), qvlerr::INVALID_STATE);  // nothing opened at creation

    for (u32 tool : {0u, 2u, 14u, 99u, 101u}) {
        EXPECT_EQ(AbstractDriver::CreateDriver(tool, 3, nullptr), nullptr) << tool;
    }
}

TEST(DriverFactoryTest, ListsSerialPortsAndRefusesUnknownTools)
{
    tag_QVL_CommListInfo records[10];
    // Marks the records so that the refusal can be seen to leave them alone: the count goes to 0,
    // but the first name byte is still 0xCC.
    std::memset(records, 0xCC, sizeof(records));
    u32 count = 77;
    EXPECT_FALSE(AbstractDriver::GetCommList(7, 10, records, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(static_cast<u8>(records[0].name[0]), 0xCC);

    tag_QVL_CommListInfo expected[10];
    const u32 found = LinuxCOM::ListPorts("/dev/", 10, expected);
    SetResult(qvlerr::INVALID_ARGUMENT);
    ASSERT_TRUE(AbstractDriver::GetCommList(1, 10, records, &count));
    EXPECT_EQ(count, found);
    // Compares just the records found, since the rest of `expected` was never initialised. Whole
    // records are compared bytewise, so bytes behind a name's terminator count too; with no ports
    // the length is 0 and the check passes.
    EXPECT_EQ(std::memcmp(records, expected, found * sizeof(tag_QVL_CommListInfo)), 0);
    EXPECT_EQ(GetResult(), qvlerr::INVALID_ARGUMENT);  // the listing records nothing
}

TEST(DriverFactoryTest, SerialLinkRefusesDebugOperations)
{
    Driver_COM link(3);
    u32 value = 0;
    u8 bytes[4] = {};
    // The calls run while the table is being initialised, one after another, and the loop below
    // only looks at the stored results.
    const struct {
        const char* name;
        u32 result;
    } cases[] = {
        {"WriteAPDP", link.WriteAPDP(0x04, true, 1)},
        {"ReadAPDP", link.ReadAPDP(0x04, false, &value)},
        {"SetupSWD", link.SetupSWD(1000000)},
        {"WriteMemory32", link.WriteMemory32(0x20000000, 1)},
        {"ReadMemory32", link.ReadMemory32(0x20000000, &value)},
        {"Debugger_ReadMemory", link.Debugger_ReadMemory(0, 4, bytes)},
        {"Debugger_Halt", link.Debugger_Halt()},
        {"Debugger_Run", link.Debugger_Run()},
        {"SendRecvBurst", link.SendRecvBurst(bytes, 4, bytes, &value, 1, bytes)},
        {"GetTargetStatus", link.GetTargetStatus(nullptr)},
        {"SetPowerSupply", link.SetPowerSupply(330)},
        {"SetIO", link.SetIO(1, 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, qvlerr::NOT_SUPPORTED) << c.name;

    SetResult(0);
    EXPECT_EQ(link.Debugger_Halt(), qvlerr::NOT_SUPPORTED);
    EXPECT_EQ(GetResult(), qvlerr::NOT_SUPPORTED);
    // Unlike Debugger_Halt, these two have no error code to return, and they must leave the
    // recorded result as it was.
    SetResult(0);
    EXPECT_FALSE(link.Debugger_IsHalted());
    link.ReleaseSWD();
    EXPECT_EQ(GetResult(), 0u);
}

// A link with target memory, to show the 32-bit accesses of the base.
class MemoryLink : public Driver_COM {
public:
    MemoryLink() : Driver_COM(3) {}
    u32 WriteMemory(u32 address, u32 count, const u8* bytes) override
    {
        for (u32 i = 0; i < count; ++i) memory[address + i] = bytes[i];
        return SetResult(0);
    }
    u32 ReadMemory(u32 address, u32 count, u8* bytes) override
    {
        for (u32 i = 0; i < count; ++i) bytes[i] = memory[address + i];
        return SetResult(0);
    }
    // Looking up an absent address with [] inserts a zero byte, so a comparison of the whole map
    // has to come before reads of other addresses.
    std::map<u32, u8> memory;
};

TEST(DriverFactoryTest, WordAccessIsLittleEndianThroughTheByteAccess)
{
    MemoryLink link;
    // The lowest byte goes to the lowest address: 0x44 lands at 0x20000100 and 0x11 at 0x20000103.
    // The read below reverses this, turning EF BE AD DE into 0xDEADBEEF.
    EXPECT_EQ(link.WriteMemory32(0x20000100, 0x11223344), 0u);
    EXPECT_EQ(link.memory, (std::map<u32, u8>{{0x20000100, 0x44}, {0x20000101, 0x33}, {0x20000102, 0x22},
                                              {0x20000103, 0x11}}));
    link.memory[0x20000104] = 0xEF;
    link.memory[0x20000105] = 0xBE;
    link.memory[0x20000106] = 0xAD;
    link.memory[0x20000107] = 0xDE;
    u32 value = 0;
    EXPECT_EQ(link.ReadMemory32(0x20000104, &value), 0u);
    EXPECT_EQ(value, 0xDEADBEEFu);
}

}  // namespace
