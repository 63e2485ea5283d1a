#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "flashlib/libqvl/QvlJobSession.h"
#include "sim/MrlUartPeer.h"
#include "sim/MrlUartSim.h"

namespace {

constexpr u32 SELECTOR_MRLWX = 0x30;
constexpr u32 AREA_EXTERNAL = AREA_EXTERNAL_FLASH;
constexpr u32 WITH_HEADERS = OPT_FLASH_IMAGE_HEADERS;
constexpr u32 VERIFY_AFTER_WRITE = OPT_VERIFY_AFTER_WRITE;
constexpr u32 USER_SIZE = 0x5000;

// A caller's job through the exported functions only: an MRLWx device on a
// serial line takes its boot loader through the boot ROM, then an image with
// the boot ROM's headers into its external flash.
class MrlJobExportsTest : public QvlJobSession {
protected:
    void SetUp() override
    {
        QvlJobSession::SetUp();
        device.otp[0xC14] = 5;  // an MRLW1
    }

    void Open() { QvlJobSession::Open(PROTOCOL_MRL, TOOL_SERIAL, peer, INTERFACE_SERIAL); }

    void Load()
    {
        QvlJobSession::Load("-generate 0 " + std::to_string(USER_SIZE) + " -repeat-string 'MRL user image '");
        RunTool("srec_cat " + input + " -intel -o " + folder.Path("user.bin") + " -binary");
    }

    std::string DumpFlash(u32 count)
    {
        const std::string path = folder.Path("flash.bin");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(device.flash.data()), count);
        return path;
    }

    sim::MrlUartSim device;
    MrlUartPeer peer{device};
};

TEST_F(MrlJobExportsTest, AnImageWithHeadersIsProgrammedIntoTheExternalFlashAndVerifies)
{
    Open();
    ASSERT_EQ(QVL_Connect_(session, SELECTOR_MRLWX, 0, 0), 0u) << std::hex << QVL_GetLastError_() << Messages();
    EXPECT_FALSE(device.uploaded.empty());
    EXPECT_EQ(device.uploaded.size(), 0x800u);  // the stand-in pindrel.bin
    EXPECT_TRUE(Said("Executable upload. (pindrel version is V1.0)"));

    Load();
    ASSERT_EQ(QVL_Write_(session, image, AREA_EXTERNAL, WITH_HEADERS | VERIFY_AFTER_WRITE), 0u)
        << std::hex << QVL_GetLastError_();

    // Headers at 0 and 0x1000, the gap to UPDATE_FW_IMAGE_ADDRESS 0x3000, the
    // image header there and the user's bytes behind it.
    const std::string dump = DumpFlash(0x3400 + USER_SIZE);
    EXPECT_EQ(RunTool("/usr/bin/python3 " SIM_DIR "/check_mrl_image.py " + dump + " " + folder.Path("user.bin") + " VW"),
              "ok\n");
    EXPECT_EQ(QVL_Verify_(session, image, AREA_EXTERNAL, WITH_HEADERS), 0u) << std::hex << QVL_GetLastError_();

    // A changed byte in the user part no longer verifies.
    device.flash[0x3400 + 0x100] ^= 0xFF;
    EXPECT_EQ(QVL_Verify_(session, image, AREA_EXTERNAL, WITH_HEADERS), 0xE300010Au);
}

}  // namespace
