// The console-independent core over this project's flash-programming library,
// found through the runtime-dependency file of a staging folder, against a
// simulated trust-zone device on a serial line.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/QVLTrustZone.h"
#include "sim/PtyPeer.h"
#include "sim/TrustZoneBootDevice.h"

using namespace TessaroElectronics::TessaroTrustZoneDebug;

namespace {

constexpr u8 LYX_BOOT_CODE = 0xC6;

// Each test gets its own simulated device, serial peer and connected object, so changes to the
// device's state never carry over to the next test.
class QvlDevice : public testing::Test {
protected:
    void SetUp() override
    {
        // Fresh from the factory: Chip Manufacturing, PL2 and AL2.
        sim.device.state = 1;
        sim.device.protectionLevel = 2;
        sim.device.authenticationLevel = 2;
        // The library path is left empty, so the staging folder has to supply it. The support file
        // check below proves that it was found there.
        zone = std::make_unique<QVLTrustZone>("", HALO_LANGUAGE::ENGLISH, QVL_DEVICE_STAGE_DIR);
        ASSERT_TRUE(zone->initialize(err)) << err;
        ASSERT_TRUE(zone->isJsonSupportFileSelected());
        // A pty has no modem lines to drive a reset with.
        zone->presetComPortResetSignalControl(HALO_COM_RESET_SIGNAL::DIRECT, HALO_COM_RESET_RTS_DTR::NO,
                                              HALO_COM_RESET_RTS_DTR::NO);
        // Besides the text in err, a failure prints the raw library code, in hex.
        ASSERT_TRUE(zone->connectBootMode(HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::COM_PORT, HALO_BOOT_MODE::SCI,
                                          peer.SlavePath(), 0, 115200, err))
            << err << std::hex << " 0x" << zone->getLastLibraryError();
    }

    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, so the session may be only partly
        // set up here. The result is not checked.
        if (zone) zone->disconnectBootMode(err);
    }

    // Uses EXPECT because the fatal ASSERT macros need a function returning void. After a failed
    // read the caller gets the zero-initialised state.
    HALO_DLM_STATE dlm()
    {
        HALO_DLM_STATE state{};
        HALO_DBG_LEVEL debug{};
        EXPECT_TRUE(zone->getCurrentDLM(state, debug, err)) << err;
        return state;
    }

    HALO_PROT_LEVEL pl()
    {
        HALO_PROT_LEVEL level{};
        HALO_AUTH_LEVEL authentication{};
        EXPECT_TRUE(zone->getCurrentProtAndAuthLevel(level, authentication, err)) << err;
        return level;
    }

    HALO_IDAU_REGION boundaries()
    {
        HALO_IDAU_REGION region;
        EXPECT_TRUE(zone->getCurrentIDAU(region, err)) << err;
        return region;
    }

    // The peer's callback captures this and feeds sim, so sim is declared first. Members are
    // destroyed in reverse order: zone goes while the serial line still exists, and the line goes
    // before the device behind it.
    sim::TrustZoneBootDevice sim{sim::TrustZoneSim::Variant::A, LYX_BOOT_CODE};
    PtyPeer peer{[this](const std::vector<u8>& chunk) { return sim.Feed(chunk); }};
    std::unique_ptr<QVLTrustZone> zone;
    std::string err;
};

TEST_F(QvlDevice, ReadsTheStateTheDeviceHolds)
{
    EXPECT_TRUE(zone->isTrustZoneCompatible(err)) << err;
    HALO_MCUTZ_TYPE type{};
    ASSERT_TRUE(zone->getMCUTrustZoneType(type, err)) << err;
    EXPECT_EQ(type, HALO_MCUTZ_TYPE::LYX5X2);
    EXPECT_EQ(dlm(), HALO_DLM_STATE::CM);
    HALO_PROT_LEVEL level{};
    HALO_AUTH_LEVEL authentication{};
    ASSERT_TRUE(zone->getCurrentProtAndAuthLevel(level, authentication, err)) << err;
    EXPECT_EQ(level, HALO_PROT_LEVEL::PL2);
    EXPECT_EQ(authentication, HALO_AUTH_LEVEL::AL2);
}

TEST_F(QvlDevice, LifecycleLevelAndBoundaryChangesReadBackThenInitialisationErases)
{
    ASSERT_TRUE(zone->setDLMState(HALO_DLM_STATE::OEM, err)) << err;
    EXPECT_EQ(dlm(), HALO_DLM_STATE::OEM);

    // This group's partitions are the code flash and the SiP flash.
    HALO_IDAU_REGION region = boundaries();
    // Only this field changes from what the device reported, so the comparison below also catches
    // a write that disturbs the other boundaries.
    region.codeFlashSecure = 64;
    ASSERT_TRUE(zone->setIDAUBoundaries(region, err)) << err;
    EXPECT_EQ(boundaries(), region);

    ASSERT_TRUE(zone->setProtLevel(HALO_PROT_LEVEL::PL1, err)) << err;
    EXPECT_EQ(pl(), HALO_PROT_LEVEL::PL1);
    // Leaves one byte in the simulated memory, so that the empty check after initialisation has
    // something to detect.
    sim.device.memory[0x100] = 0x12;

    ASSERT_TRUE(zone->initializeDevice(err)) << err;
    EXPECT_TRUE(sim.device.memory.empty());
    // Initialisation clears the memory but does not take the device back to CM, the state SetUp
    // gave it.
    EXPECT_EQ(dlm(), HALO_DLM_STATE::OEM);
}

}  // namespace
