// A caller's job over the USB boot link through the built library, over the
// libusb stand-in beside this program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/libusb/FakeLibusb.h"
#include "flashlib/UsbBootJob.h"
#include "flashlib/libqvl/QvlLibrary.h"
#include "link/UsbIds.h"

namespace {

using Bytes = std::vector<uint8_t>;

class UsbBootJobExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        ASSERT_TRUE(fake.IsLoaded());
#define USB_BOOT_JOB_BIND(name)                                                                                \
    calls.name##_ = QVL_FN(lib, name);                                                                         \
    ASSERT_NE(calls.name##_, nullptr) << #name;
        USB_BOOT_JOB_FUNCTIONS(USB_BOOT_JOB_BIND)
#undef USB_BOOT_JOB_BIND
        pipe.answer = [this](const Bytes& chunk) { return sim.Feed(chunk); };
        fake.AddBootDevice(FakeLibusb::Device(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT, nullptr), pipe);
    }

    FakeLibusb fake;
    QvlLibrary lib;
    UsbBootPipe pipe;
    sim::GenericBootSim sim;
    UsbBootJobCalls calls;
};

// usbfs bounds the memory of the transfers of all programs, and one that
// streams from another device can use it up: a read ahead that the system
// refuses while others wait leaves the link with those.
TEST_F(UsbBootJobExportsTest, AJobReturns0WhereTheSystemRefusesReadsAhead)
{
    for (const int most : {8, 2}) {
        for (const long latencyUs : {0L, 100L}) {
            SCOPED_TRACE(std::to_string(most) + " transfers at most, " + std::to_string(latencyUs) + " us");
            fake.setSubmitLimit(most);
            fake.setLatency(latencyUs);
            const int refusedBefore = fake.Counters().refusedSubmits;
            UsbBootJob job(calls, sim);
            EXPECT_EQ(job.Connect(), 0u) << "the connect";
            EXPECT_EQ(job.Run(), 0u) << "the job";
            EXPECT_EQ(job.Close(), 0u);
            EXPECT_GT(fake.Counters().refusedSubmits, refusedBefore) << "libusb refused submits";
            EXPECT_EQ(fake.Counters().submitted, 0);
            EXPECT_EQ(fake.Counters().transfers, 0);
        }
    }
}

}  // namespace
