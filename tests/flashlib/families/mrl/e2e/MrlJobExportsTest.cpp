#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fakes/CallbackRecorder.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"
#include "flashlib/libqvl/QvlLibrary.h"
#include "sim/MrlUartPeer.h"
#include "sim/MrlUartSim.h"

namespace {

#define BIND(name) name##_ = QVL_FN(lib, name)

constexpr u32 PROTOCOL_MRL = 9;
constexpr u32 TOOL_SERIAL_PORT = 1;
constexpr u32 INTERFACE_SERIAL = 2;
constexpr u32 SELECTOR_MRLWX = 0x30;
constexpr u32 AREA_EXTERNAL = 0x40000000;
constexpr u32 WITH_HEADERS = 0x80000;
constexpr u32 VERIFY_AFTER_WRITE = 0x10000;
constexpr u32 USER_SIZE = 0x5000;

// A caller's job through the exported functions only: an MRLWx device on a
// serial line takes its boot loader through the boot ROM, then an image with
// the boot ROM's headers into its external flash.
class MrlJobExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        BIND(QVL_Open);
        BIND(QVL_Close);
        BIND(QVL_GetLastError);
        BIND(QVL_Connect);
        BIND(QVL_Write);
        BIND(QVL_Verify);
        BIND(QVLHex_Create);
        BIND(QVLHex_Delete);
        BIND(QVLHex_LoadFile);
        ASSERT_TRUE(QVL_Open_ && QVL_Close_ && QVL_GetLastError_ && QVL_Connect_ && QVL_Write_ && QVL_Verify_ &&
                    QVLHex_Create_ && QVLHex_Delete_ && QVLHex_LoadFile_);
        device.otp[0xC14] = 5;  // an MRLW1
    }

    void TearDown() override
    {
        if (session != nullptr) QVL_Close_(session, 0);
        if (image != nullptr) QVLHex_Delete_(image);
    }

    void Open()
    {
        session = QVL_Open_(PROTOCOL_MRL, TOOL_SERIAL_PORT, peer.SlavePath().c_str(), INTERFACE_SERIAL, 0,
                            &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        ASSERT_NE(session, nullptr) << std::hex << QVL_GetLastError_();
    }

    void Load()
    {
        RunTool("srec_cat -generate 0 " + std::to_string(USER_SIZE) + " -repeat-string 'MRL user image ' -o " + input +
                " -intel");
        RunTool("srec_cat " + input + " -intel -o " + folder.Path("user.bin") + " -binary");
        image = QVLHex_Create_();
        ASSERT_EQ(QVLHex_LoadFile_(image, input.c_str(), 0), 0u);
    }

    bool Said(const std::string& text) const
    {
        for (const auto& m : recorder.OfKind(5)) {
            if (m.text == text) return true;
        }
        return false;
    }

    // The messages so far, to show with a failure.
    std::string Messages() const
    {
        std::string all;
        for (const auto& m : recorder.OfKind(5)) all += m.text + "\n";
        return all;
    }

    std::string DumpFlash(u32 count)
    {
        const std::string path = folder.Path("flash.bin");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(device.flash.data()), count);
        return path;
    }

    QvlLibrary lib;
    TempFolder folder;
    CallbackRecorder recorder;
    sim::MrlUartSim device;
    MrlUartPeer peer{device};
    std::string input = folder.Path("in.hex");
    QVL_FLASHHANDLE* session = nullptr;
    QVL_HEXHANDLE* image = nullptr;
    decltype(&QVL_Open) QVL_Open_ = nullptr;
    decltype(&QVL_Close) QVL_Close_ = nullptr;
    decltype(&QVL_GetLastError) QVL_GetLastError_ = nullptr;
    decltype(&QVL_Connect) QVL_Connect_ = nullptr;
    decltype(&QVL_Write) QVL_Write_ = nullptr;
    decltype(&QVL_Verify) QVL_Verify_ = nullptr;
    decltype(&QVLHex_Create) QVLHex_Create_ = nullptr;
    decltype(&QVLHex_Delete) QVLHex_Delete_ = nullptr;
    decltype(&QVLHex_LoadFile) QVLHex_LoadFile_ = nullptr;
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
