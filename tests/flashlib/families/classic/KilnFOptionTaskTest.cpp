/*
 * Runs the KilnF option write, read and compare tasks against the simulated device of OrvFixture,
 * using a device code without extended option bytes. A test fills a HexBuffer with options, runs a
 * task on the shared session, then checks the data last sent per setting command. The device
 * record carries state between steps: a write of the protection flags updates it, and the later
 * read takes the flags from there.
 */
#include "OrvFixture.h"

#include "families/kilnf/Task_Option_KilnF.h"

namespace {

using namespace KilnFOption;

// The option rules of KilnF devices other than ORV, through the tasks the
// classic engines queue.
class KilnFOptionTaskTest : public OrvFixture {
protected:
    void SetUp() override
    {
        OrvFixture::SetUp();
        device.deviceCode = {0x10, 0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};  // no extended option bytes
        sim.typeCode = device.deviceCode;
    }

    // Keeps the second word of each five-word security notice, in order of arrival, and passes
    // over notices of another shape.
    std::vector<u32> SecurityNotices() const
    {
        std::vector<u32> ids;
        for (const auto& i : recorder.OfKind(EVENT_INFO_NOTICE)) {
            if (i.words.size() == 5 && i.words[0] == EVENT_NOTICE_SECURITY) ids.push_back(i.words[1]);
        }
        return ids;
    }

    // The last task argument stays false here, so an option missing from the image is an error;
    // with true the task sends 0xFF bytes in its place.
    u32 Write(const HexBuffer& image, bool all, u32 type)
    {
        return Task_WriteOption_KilnF(image, all, type, false).Run(Session());
    }
};

TEST_F(KilnFOptionTaskTest, ProtectionFlagsBecomeTheProtectionByteOrTheSerialId)
{
    HexBuffer image;
    image.SetOption(ID_CODE, Bytes(16, 0x3D));
    image.SetOption(PROTECTION_FLAGS, u32{7});
    ASSERT_EQ(Write(image, false, PROTECTION), 0u);
    // The value 7 sets three flags and the byte sent is 0x1F: the top three bits are clear and the
    // other five stay 1.
    EXPECT_EQ(sim.lastSet[0x20], (Bytes{0x1F}));
    EXPECT_EQ(sim.lastSet[0x2A], Bytes(16, 0x3D));
    EXPECT_EQ(SecurityNotices(), (std::vector<u32>{4, 2, 1}));

    // The first write's traffic has to go, or its 0x20 would still be counted by the absence check
    // below.
    sim.lastSet.clear();
    recorder.information.clear();
    image.SetOption(PROTECTION_FLAGS, u32{FLAG_ID_AUTHENTICATION | FLAG_SERIAL_DISABLED});
    ASSERT_EQ(Write(image, false, PROTECTION), 0u);
    EXPECT_EQ(sim.lastSet.count(0x20), 0u);
    EXPECT_EQ(sim.lastSet[0x28], Bytes(16, 0x3D));
    EXPECT_EQ(sim.lastSet.count(0x29), 1u);
    EXPECT_TRUE(device.idAuthenticationRequired);
    EXPECT_TRUE(device.serialProgrammingDisabled);

    // Read back: the flags from the description, the ID the device accepted.
    device.knownIdCode = Bytes(16, 0x3D);
    sim.answers[0x27] = Bytes(32, 0xFF);
    sim.answers[0x23] = Bytes(98, 0xFF);
    HexBuffer back;
    ASSERT_EQ(Task_ReadOption_KilnF(back, true, 0, false).Run(Session()), 0u);
    u32 flags = 0;
    ASSERT_EQ(back.GetOption(PROTECTION_FLAGS, flags), 0u);
    EXPECT_EQ(flags, FLAG_ID_AUTHENTICATION | FLAG_SERIAL_DISABLED);
    EXPECT_EQ(Task_CompareOption_KilnF(image, back, false, false).Run(Session()), 0u);
}

TEST_F(KilnFOptionTaskTest, WhatTheDeviceCannotTake)
{
    HexBuffer image;
    image.SetOption(OPTION_BYTES, Bytes(32, 0x01));
    image.SetOption(EXTENDED_OPTION_BYTES, Bytes(8, 0x02));
    // Write-all passes over the missing extended option bytes; asked alone they are refused.
    ASSERT_EQ(Write(image, true, 0), 0u);
    EXPECT_EQ(sim.lastSet[0x26], Bytes(32, 0x01));
    EXPECT_EQ(Write(image, false, EXTENDED_OPTION_BYTES), qvlerr::NOT_SUPPORTED);
    EXPECT_EQ(Write(image, false, 0x99), qvlerr::NOT_SUPPORTED);
    HexBuffer empty;
    EXPECT_EQ(Write(empty, false, OPTION_BYTES), qvlerr::OPTION_TYPE_MISSING);
    EXPECT_EQ(Task_WriteOption_KilnF(empty, false, OPTION_BYTES, true).Run(Session()), 0u);
    EXPECT_EQ(sim.lastSet[0x26], Bytes(32, 0xFF));

    HexBuffer back;
    back.SetOption(OPTION_BYTES, Bytes(32, 0x09));
    EXPECT_EQ(Task_CompareOption_KilnF(image, back, false, false).Run(Session()), qvlerr::OPTION_MISMATCH);
}

}  // namespace
