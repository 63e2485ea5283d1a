#include <gtest/gtest.h>

#include <dlfcn.h>

#include <libusb-1.0/libusb.h>

#include "api/core/Result.h"
#include "link/AbstractDriver.h"
#include "link/Driver_NoxaVeska.h"
#include "link/Driver_USB.h"

namespace {

// Whether Debian's libusb makes a context on this machine (it needs a USB file system).
bool SystemLibusbHasContext()
{
    void* library = dlopen("libusb-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    auto init = reinterpret_cast<decltype(&libusb_init)>(dlsym(library, "libusb_init"));
    auto exit = reinterpret_cast<decltype(&libusb_exit)>(dlsym(library, "libusb_exit"));
    libusb_context* context = nullptr;
    const bool made = init != nullptr && init(&context) == 0;
    if (made) exit(context);
    dlclose(library);
    return made;
}

// No stand-in beside this program: the system's libusb is found through the
// library search, and no emulator or boot device is attached.
TEST(SystemLibusbTest, NothingIsListedAndOpeningFailsWithTheToolCodes)
{
    tag_QVL_CommListInfo records[2];
    u32 count = 9;
    for (u32 tool : {3u, 12u, 13u}) {
        ASSERT_TRUE(AbstractDriver::GetCommList(tool, 2, records, &count));
        EXPECT_EQ(count, 0u) << tool;
    }
    const u32 expected = SystemLibusbHasContext() ? qvlerr::TOOL_NOT_FOUND : qvlerr::TOOL_NOT_SUPPORTED;
    Driver_NoxaVeska emulator(12, 1);
    EXPECT_EQ(emulator.Open("", 2, 0), expected);
    Driver_USB boot;
    EXPECT_EQ(boot.Open("", 1, 0), expected);
}

}  // namespace
