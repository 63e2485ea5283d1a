// A configuration file whose library spans gigabytes of addresses is refused
// before anything of that size is allocated.
#include "api/core/Result.h"
#include "families/swd/ExternalMemory.h"
#include "flashlib/AllocationCap.h"
#include "flashlib/FarByteConfiguration.h"
#include "flashlib/families/swd/SwdFixture.h"

namespace {

class ExternalLoaderAllocationTest : public SwdFixture {
protected:
    void SetUp() override
    {
        Row1WithExternalFlash();
        settings.executableDirectory = SWD_RESOURCE_ROOT;
    }
};

TEST_F(ExternalLoaderAllocationTest, AFarLibraryByteIsRefusedBeforeItsSpanIsAllocated)
{
    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    // The largest library size allows the whole address space; one more byte
    // at 0xF0000000 stretches the library to 3.75 GiB.
    ParameterArea area;
    area.Word(0x008, 0xFFFFFFFF);
    const std::string file = WriteConfigurationWithFarByte(area, 0x200, 0xF0000000, "far");
    ASSERT_EQ(device.externalLoader.LoadFile(file), 0u) << GetResultInternalMessage();
    ASSERT_EQ(device.CreateExternalMemoryInfo(), 0u) << GetResultInternalMessage();

    {
        allocation::Capped capped(16 << 20);
        EXPECT_EQ(ExternalMemory::SetupLibraryWithLoader(session), 0xE2000004u);
    }
    EXPECT_EQ(GetResultInternalMessage(), file);
    EXPECT_FALSE(device.loaderLoaded);
    EXPECT_TRUE(sim.loaderCommands.empty());
}

}  // namespace
