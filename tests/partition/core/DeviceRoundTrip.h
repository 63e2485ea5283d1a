// One session against the boot firmware model, the same through every
// transport: read the state, move a LYX5 device from CM to OEM, lower its
// protection level, set its boundaries, and read every change back from the
// model and through the object.
#pragma once

#include <gtest/gtest.h>

#include "core/ITessaroTrustZone.h"
#include "sim/TrustZoneBootSim.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Carries what a stand-in probe library received to the model, and the
// model's answer back into the library.
struct ModelBridge {
    TrustZoneBootSim* device;
    void (*toHost)(const std::uint8_t* bytes, std::uint32_t length);

    static void forward(void* context, const std::uint8_t* bytes, std::uint32_t length)
    {
        auto* bridge = static_cast<ModelBridge*>(context);
        bridge->device->Receive(bytes, length);
        std::vector<std::uint8_t> answer(bridge->device->Pending());
        bridge->device->Take(answer.data(), answer.size());
        bridge->toHost(answer.data(), static_cast<std::uint32_t>(answer.size()));
    }
};

// A LYX5 device fresh from the factory.
inline void prepareLyx5(TrustZoneBootSim& device)
{
    device.bootCode = 0xC6;
    device.typeCode = 3;
    device.dlm = 1;
    device.pl = 2;
    device.al = 2;
}

inline void exerciseDevice(ITessaroTrustZone& tz, TrustZoneBootSim& device)
{
    const std::string ok = "Operation is successful.";
    std::string err;
    HALO_MCUTZ_TYPE type = HALO_MCUTZ_TYPE::COMET;
    ASSERT_TRUE(tz.getMCUTrustZoneType(type, err)) << err;
    EXPECT_EQ(type, HALO_MCUTZ_TYPE::LYX5);

    HALO_DLM_STATE state = HALO_DLM_STATE::UNKNOWN;
    HALO_DBG_LEVEL debug = HALO_DBG_LEVEL::UNKNOWN;
    ASSERT_TRUE(tz.getCurrentDLM(state, debug, err)) << err;
    EXPECT_EQ(state, HALO_DLM_STATE::CM);

    ASSERT_TRUE(tz.setDLMState(HALO_DLM_STATE::OEM, err)) << err;
    EXPECT_EQ(err, ok);
    EXPECT_EQ(device.dlm, 4);
    ASSERT_TRUE(tz.getCurrentDLM(state, debug, err)) << err;
    EXPECT_EQ(state, HALO_DLM_STATE::OEM);

    ASSERT_TRUE(tz.setProtLevel(HALO_PROT_LEVEL::PL1, err)) << err;
    EXPECT_EQ(device.pl, 3);
    HALO_PROT_LEVEL pl = HALO_PROT_LEVEL::PL2;
    HALO_AUTH_LEVEL al = HALO_AUTH_LEVEL::AL0;
    ASSERT_TRUE(tz.getCurrentProtAndAuthLevel(pl, al, err)) << err;
    EXPECT_EQ(pl, HALO_PROT_LEVEL::PL1);
    EXPECT_EQ(al, HALO_AUTH_LEVEL::AL2);

    HALO_IDAU_REGION wanted;
    wanted.codeFlashSecure = 96;
    wanted.dataFlashSecure = 8;
    ASSERT_TRUE(tz.setIDAUBoundaries(wanted, err)) << err;
    // Big-endian kB words: code secure in word 1, data secure in word 2.
    EXPECT_EQ(device.boundaries, (std::vector<std::uint8_t>{0, 0, 0, 96, 0, 8, 0, 0, 0, 0}));
    HALO_IDAU_REGION read;
    ASSERT_TRUE(tz.getCurrentIDAU(read, err)) << err;
    EXPECT_EQ(read.codeFlashSecure, 96u);
    EXPECT_EQ(read.dataFlashSecure, 8u);
    EXPECT_EQ(err, ok);
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
