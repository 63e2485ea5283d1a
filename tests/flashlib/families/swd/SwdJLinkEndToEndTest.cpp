// End to end: libQVL.so loaded through dlopen opens an SWD session on the
// J-Link link (tool 100), whose stand-in probe library hands every register
// access and the reset line to the simulated target.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fakes/jlink/FakeJLinkLibrary.h"
#include "flashlib/families/swd/SwdFixture.h"
#include "flashlib/libqvl/QvlLibrary.h"

namespace {

// Turns a probe library register access into a simulator one. The index counts registers and the
// simulator takes byte offsets, so index 3 becomes 0xC. `data` is filled on a read and supplies
// the value on a write, and the simulator's result goes back to the caller unchanged.
int Access(void* context, uint8_t index, int accessPort, int read, uint32_t* data)
{
    auto* sim = static_cast<SwdTargetSim*>(context);
    const u8 reg = static_cast<u8>(index * 4);
    return static_cast<int>(read != 0 ? sim->ReadAPDP(reg, accessPort != 0, data)
                                      : sim->WriteAPDP(reg, accessPort != 0, *data));
}

// Maps the probe's two reset states to simulator levels: 2 when released, 0 when held.
void Reset(void* context, int released)
{
    static_cast<SwdTargetSim*>(context)->SetReset(released != 0 ? 2 : 0);
}

class SwdJLinkEndToEndTest : public SwdFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.IsLoaded());
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        FAKE_JLINK(fake, FakeJLink_Reset)();
        FAKE_JLINK(fake, FakeJLink_AddProbe)(123456, "J-Link Stand-in PLUS", "MyProbe", 1);
        // &sim comes back as the context of both callbacks, so the library under test and the test
        // body see the same target.
        FAKE_JLINK(fake, FakeJLink_SetDebugPort)(Access, Reset, &sim);
        Row0();
    }
    void TearDown() override { FAKE_JLINK(fake, FakeJLink_SetDebugPort)(nullptr, nullptr, nullptr); }

    FakeJLinkLibrary fake{JLINK_FAKE_PATH};
    QvlLibrary lib;
};

TEST_F(SwdJLinkEndToEndTest, AnImageIsWrittenVerifiedAndReadBackThroughTheExports)
{
    const std::string hex = ::testing::TempDir() + "/swd_e2e.hex";
    const std::string bin = ::testing::TempDir() + "/swd_e2e.bin";
    const std::string out = ::testing::TempDir() + "/swd_e2e_out.bin";
    ASSERT_EQ(std::system(("srec_cat -generate 0 0x2100 -repeat-data 0x11 0x22 0x33 0x44 -o " + hex + " -intel").c_str()), 0);
    ASSERT_EQ(std::system(("srec_cat " + hex + " -intel -o " + bin + " -binary").c_str()), 0);

    // No callbacks are passed, so this session has nobody to ask for an ID; Row0 sets no ID code.
    QVL_FLASHHANDLE* handle =
        QVL_FN(lib, QVL_Open)(PROTOCOL_GENERIC_LYX, TOOL_JLINK, "123456", INTERFACE_SWD, 0, nullptr, nullptr);
    ASSERT_NE(handle, nullptr) << std::hex << QVL_FN(lib, QVL_GetLastError)();
    ASSERT_EQ(QVL_FN(lib, QVL_Connect)(handle, 1, 0, 0), 0u) << std::hex << QVL_FN(lib, QVL_GetLastError)();
    char name[256] = {};
    ASSERT_EQ(QVL_FN(lib, QVL_GetDeviceString)(handle, 100, name), 0u);
    EXPECT_STREQ(name, "LYX");

    QVL_HEXHANDLE* image = QVL_FN(lib, QVLHex_Create)();
    ASSERT_EQ(QVL_FN(lib, QVLHex_LoadFile)(image, hex.c_str(), 0), 0u);
    ASSERT_EQ(QVL_FN(lib, QVL_Write)(handle, image, AREA_CODE_FLASH_1, OPT_VERIFY_AFTER_WRITE), 0u)
        << std::hex << QVL_FN(lib, QVL_GetLastError)();
    // The dump comes straight from the simulator, so a mistake shared by the library's write and
    // verify would still show in the comparison with the srec_cat file.
    const std::vector<u8> dump = sim.Dump(0, 0x2100);
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(dump.data()), dump.size());
    EXPECT_EQ(std::system(("cmp " + bin + " " + out).c_str()), 0);
    EXPECT_EQ(QVL_FN(lib, QVL_Verify)(handle, image, AREA_CODE_FLASH_1, 0), 0u);

    QVL_HEXHANDLE* back = QVL_FN(lib, QVLHex_Create)();
    // Covers reading the second flash area through the exports; the result code alone is checked.
    ASSERT_EQ(QVL_FN(lib, QVL_Read)(handle, back, AREA_DATA_FLASH_1, 0), 0u) << std::hex << QVL_FN(lib, QVL_GetLastError)();
    QVL_FN(lib, QVLHex_Delete)(back);
    QVL_FN(lib, QVLHex_Delete)(image);
    EXPECT_EQ(QVL_FN(lib, QVL_Close)(handle, 0), 0u);
    // Close has to drive the reset line through the Reset callback, which stores 0 when the line
    // is held.
    EXPECT_EQ(sim.resetLevel, 0) << "left held in reset";
}

}  // namespace
