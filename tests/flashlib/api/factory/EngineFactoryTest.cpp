#include <gtest/gtest.h>

#include <memory>

#include "api/AbstractProt.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/ProtFactory.h"
#include "api/core/Result.h"
#include "fakes/FakeLink.h"

namespace {

// The library's own engine factory over the family layers.
class EngineFactoryTest : public ::testing::Test {
protected:
    std::unique_ptr<AbstractProt> Open(u32 protocol)
    {
        device.deviceType = protocol;
        return std::unique_ptr<AbstractProt>(AbstractProt::CreateProt(protocol, session));
    }

    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    FlashSession session{&events, nullptr, &device, &settings};
};

TEST_F(EngineFactoryTest, ProtocolsWithoutAFamilyGiveNoEngine)
{
    EXPECT_EQ(Open(99), nullptr);
    EXPECT_NE(Open(30), nullptr);  // variant-B trust-zone devices have their engine
    // The library's own generic connect task runs: mode 0 has no mode-entry pattern.
    FakeLink link;
    link.interfaceType = 2;
    session.driver = &link;
    auto generic = Open(1);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->Connect(0, 0, 0, nullptr), qvlerr::INVALID_ARGUMENT);
    session.driver = nullptr;
}

}  // namespace
