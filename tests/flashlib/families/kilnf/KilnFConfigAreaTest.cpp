/*
 * Runs the write, read and verify tasks over the configuration area and checks which commands
 * reach the simulated device and what is rebuilt from its answers. On ORV records a 64-byte image
 * is taken apart into one command per setting, and reading puts the same 64 bytes together again;
 * the KILNF2 record moves plain bytes with one command each way. Here device is the host's
 * description of the target and sim is the simulated target itself. Forget comes before a new
 * round because the tests compare the whole list of commands.
 */
#include "KilnFTaskFixture.h"

#include "families/kilnf/Task_Memory_KilnF.h"
#include "image/HexBuffer.h"

namespace {

// The configuration area of ORV devices: sent setting by setting, rebuilt from
// the device's answers.
class KilnFConfigAreaTest : public KilnFTaskFixture {
protected:
    // ORV with OFS, trusted memory and the on-chip-debug setting.
    static inline const Bytes ORV_FULL = {0x20, 0x06, 0x00, 0x01, 0x00, 0x22, 0x40, 0x00};
    static inline const Bytes KILNF2 = {0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

    void SetUp() override
    {
        KilnFTaskFixture::SetUp();
        AddAreas(true);
        UseRecord(ORV_FULL);
    }

    // The area as the image holds it (little-endian words).
    static Bytes Area(u32 security, u8 tmEnableByte)
    {
        // Offsets without a setting stay 0xFF, and the round trip compares them too, so a read has
        // to fill them the same way.
        Bytes area(64, 0xFF);
        for (int i = 0; i < 4; ++i) area[i] = static_cast<u8>(security >> (8 * i));
        area[0x0B] = tmEnableByte;
        for (u8 i = 0; i < 16; ++i) area[0x10 + i] = static_cast<u8>(0xC0 + i);  // ID code
        const Bytes tm = {0x01, 0x02, 0x03, 0x04};
        std::copy(tm.begin(), tm.end(), area.begin() + 0x20);
        area[0x24] = 0xF8;  // little endian
        for (u8 i = 0; i < 8; ++i) area[0x28 + i] = static_cast<u8>(0xA0 + i);  // OFS
        for (u8 i = 0; i < 16; ++i) area[0x30 + i] = i;                         // option bytes
        return area;
    }

    // Reverses each four-byte word, which turns the little-endian area into its big-endian form:
    // the enable byte moves from offset 0x0B to 0x08. Applying it twice restores the area.
    static void Swap(Bytes& area)
    {
        for (size_t i = 0; i < area.size(); i += 4) {
            std::swap(area[i], area[i + 3]);
            std::swap(area[i + 1], area[i + 2]);
        }
    }
};

TEST_F(KilnFConfigAreaTest, SettingsTheDeviceSupportsGoInTheirOrder)
{
    struct Case {
        const char* name;
        u32 security;
        u8 tmEnableByte;
        Bytes sent;
    };
    // 0xFFFDFFFF differs from 0xFFFFFFFF in bit 17 alone, and clearing that bit adds command 0x56.
    // The enable byte 0xF8 adds 0x4E, and 0xFF leaves it out. The other five commands are sent in
    // every case, in the same order.
    const Case cases[] = {
        {"everything on", 0xFFFDFFFF, 0xF8, {0x48, 0x26, 0x4A, 0x4E, 0x56, 0x2A, 0x20}},
        {"trusted memory off", 0xFFFDFFFF, 0xFF, {0x48, 0x26, 0x4A, 0x56, 0x2A, 0x20}},
        {"on-chip debugging off", 0xFFFFFFFF, 0xF8, {0x48, 0x26, 0x4A, 0x4E, 0x2A, 0x20}},
    };
    for (const Case& c : cases) {
        Forget();
        HexBuffer image;
        const Bytes area = Area(c.security, c.tmEnableByte);
        image.SetData(CONFIG, 64, area.data(), 0);
        ASSERT_EQ(Task_Write_KilnF(Ranges({{CONFIG, CONFIG_END}}), image).Run(Session()), 0u) << c.name;
        EXPECT_EQ(Commands(), c.sent) << c.name;
        EXPECT_EQ(sim.lastSet[0x48], Bytes(area.begin() + 0x28, area.begin() + 0x30)) << c.name;
        // Without trusted memory 0x4E is not sent, so there is no payload to compare.
        if (c.tmEnableByte == 0xF8) {
            EXPECT_EQ(sim.lastSet[0x4E], (Bytes{1, 2, 3, 4})) << c.name;
        }
        EXPECT_EQ(LastProgress(), 100) << c.name;
    }
    // Only the whole area can be written.
    Forget();
    HexBuffer image;
    const Bytes area = Area(0xFFFFFFFF, 0xFF);
    image.SetData(CONFIG, 64, area.data(), 0);
    // The image holds all 64 bytes, so the shortened range is the only reason for the refusal, and
    // it comes before any command is sent.
    EXPECT_EQ(Task_Write_KilnF(Ranges({{CONFIG, CONFIG_END - 4}}), image).Run(Session()), qvlerr::INVALID_ADDRESS);
    EXPECT_TRUE(sim.received.empty());
}

TEST_F(KilnFConfigAreaTest, WhatIsWrittenIsReadBackInEitherByteOrder)
{
    for (bool bigEndian : {false, true}) {
        Forget();
        device.bigEndian = bigEndian;
        Bytes area = Area(0xFFFDFFFF, 0xF8);
        if (bigEndian) Swap(area);
        HexBuffer image;
        image.SetData(CONFIG, 64, area.data(), 0);
        ASSERT_EQ(Task_Write_KilnF(Ranges({{CONFIG, CONFIG_END}}), image).Run(Session()), 0u) << bigEndian;
        // The swapped image must yield the same setting as the little-endian one, so the expected
        // byte does not depend on bigEndian.
        EXPECT_EQ(sim.lastSet[0x4A], (Bytes{0x00})) << bigEndian;

        // The device gives back what it took; the ID is the one it accepted.
        sim.tmData = {0x00, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0};
        sim.answers[0x57] = {0x00};  // on-chip debugging enabled
        // The read takes the ID from the host's description, so it is given the code that the
        // write has just sent.
        device.knownIdCode = sim.lastSet[0x2A];
        HexBuffer back;
        ASSERT_EQ(Task_Read_KilnF(Ranges({{CONFIG, CONFIG_END}}), back, 0).Run(Session()), 0u) << bigEndian;
        Bytes read(64);
        back.GetData(CONFIG, 64, read.data(), 0);
        EXPECT_EQ(read, area) << bigEndian;
        EXPECT_EQ(Task_ReadVerify_KilnF(Ranges({{CONFIG, CONFIG_END}}), image, false).Run(Session()), 0u);

        // With the ID taken from the image, an ID the device keeps to itself does not matter.
        device.knownIdCode.clear();
        sim.errorStatus[0x2B] = 0xDC;
        // With no known ID and command 0x2B refused, the ID cannot be compared and the verify
        // fails. The last argument set to true takes it from the image instead.
        EXPECT_NE(Task_ReadVerify_KilnF(Ranges({{CONFIG, CONFIG_END}}), image, false).Run(Session()), 0u);
        EXPECT_EQ(Task_ReadVerify_KilnF(Ranges({{CONFIG, CONFIG_END}}), image, true).Run(Session()), 0u)
            << bigEndian;
        sim.errorStatus.clear();
    }
}

TEST_F(KilnFConfigAreaTest, ADeviceEndianAnswerOtherThanAllClearOrAllSetIsCorrupt)
{
    sim.answers[0x4B] = {0x07};
    HexBuffer back;
    // 0x07 has only its three low bits set, so it is neither 0x00 nor 0xFF. The read fails as a
    // whole and stores nothing, not even the settings that were answered properly.
    EXPECT_EQ(Task_Read_KilnF(Ranges({{CONFIG, CONFIG_END}}), back, 0).Run(Session()), qvlerr::RECEIVED_DATA_CORRUPTED);
    EXPECT_TRUE(back.GetDataRange(CONFIG, CONFIG_END).IsEmpty());
}

TEST_F(KilnFConfigAreaTest, KilnF2DevicesWriteAndReadTheAreaDirectly)
{
    UseRecord(KILNF2);
    HexBuffer image;
    Bytes bytes(16);
    for (u8 i = 0; i < 16; ++i) bytes[i] = static_cast<u8>(0x40 + i);
    image.SetData(CONFIG, 16, bytes.data(), 0);
    ASSERT_EQ(Task_Write_KilnF(Ranges({{CONFIG, CONFIG + 15}}), image).Run(Session()), 0u);
    EXPECT_EQ(Commands(), (Bytes{0x51}));
    // The payload is the first and the last address, high byte first and both included: 0x00120040
    // to 0x0012004F for 16 bytes.
    EXPECT_EQ(sim.received[0].payload, (Bytes{0x00, 0x12, 0x00, 0x40, 0x00, 0x12, 0x00, 0x4F}));
    EXPECT_EQ(sim.lastSet[0x51], bytes);

    Forget();
    Program(CONFIG, bytes);
    HexBuffer back;
    ASSERT_EQ(Task_Read_KilnF(Ranges({{CONFIG, CONFIG + 15}}), back, 0).Run(Session()), 0u);
    EXPECT_EQ(Commands(), (Bytes{0x52}));
    Bytes read(16);
    back.GetData(CONFIG, 16, read.data(), 0);
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(Task_ReadVerify_KilnF(Ranges({{CONFIG, CONFIG + 15}}), image, false).Run(Session()), 0u);

    // More than a frame's worth at once is refused before the device is asked.
    Forget();
    // Both ends count, so this is 1025 bytes, one more than a frame's 1024.
    const AddressRange tooLong = Ranges({{CONFIG, CONFIG + 1024}});
    EXPECT_EQ(Task_Write_KilnF(tooLong, image).Run(Session()), qvlerr::INVALID_ADDRESS);
    EXPECT_EQ(Task_Read_KilnF(tooLong, back, 0).Run(Session()), qvlerr::INVALID_ADDRESS);
    EXPECT_TRUE(sim.received.empty());
}

}  // namespace
