// A configuration file whose library spans gigabytes of addresses is refused
// before anything of that size is allocated.
#include <cstdlib>
#include <new>

#include "api/core/Result.h"
#include "families/swd/ExternalMemory.h"
#include "fakes/ExternalLoaderFile.h"
#include "flashlib/families/swd/SwdFixture.h"

namespace {

// While non-zero, a request for more bytes than this fails.
std::size_t allocationCap = 0;

}  // namespace

void* operator new(std::size_t size)
{
    if (allocationCap != 0 && size > allocationCap) throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

class ExternalLoaderAllocationTest : public SwdFixture {
protected:
    void SetUp() override
    {
        Row1WithExternalFlash();
        settings.executableDirectory = SWD_RESOURCE_ROOT;
    }
    void TearDown() override { allocationCap = 0; }
};

TEST_F(ExternalLoaderAllocationTest, AFarLibraryByteIsRefusedBeforeItsSpanIsAllocated)
{
    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    // The largest library size allows the whole address space; one more byte
    // at 0xF0000000 stretches the library to 3.75 GiB.
    ParameterArea area;
    area.Word(0x008, 0xFFFFFFFF);
    const std::string base = ::testing::TempDir() + "/elc_far";
    const std::string near = WriteConfiguration(area, 0x200, "far_near");
    std::ofstream(base + ".bin", std::ios::binary).put('\x5A');
    const std::string command = "srec_cat " + near + " -intel " + base + ".bin -binary -offset 0xF0000000 -o " +
                                base + ".hex -intel";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(device.externalLoader.LoadFile(base + ".hex"), 0u) << GetResultInternalMessage();
    ASSERT_EQ(device.CreateExternalMemoryInfo(), 0u) << GetResultInternalMessage();

    allocationCap = 16 << 20;
    EXPECT_EQ(ExternalMemory::SetupLibraryWithLoader(session), 0xE2000004u);
    allocationCap = 0;
    EXPECT_EQ(GetResultInternalMessage(), base + ".hex");
    EXPECT_FALSE(device.loaderLoaded);
    EXPECT_TRUE(sim.loaderCommands.empty());
}

}  // namespace
