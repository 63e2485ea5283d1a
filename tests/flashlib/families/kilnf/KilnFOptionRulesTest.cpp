/*
 * Checks how options held in an image become the byte codes a device stores, and how those codes
 * turn back into options. Write and Read run the option tasks; the simulator answers from
 * sim.answers by command number and keeps the last code it was given in sim.lastSet. Several tests
 * write first and then read into a fresh image, relying on the simulator to return the code just
 * set. The device record decides which options exist at all, so each test selects its record
 * before it runs a task.
 */
#include "KilnFTaskFixture.h"

#include "families/kilnf/Task_Option_KilnF.h"
#include "image/HexBuffer.h"

namespace {

using namespace KilnFOption;

// Option rules of KilnF devices other than ORV: code flash counts its blocks
// from the area's start.
class KilnFOptionRulesTest : public KilnFTaskFixture {
protected:
    // Differs from the plain ZANT record in byte 3 alone; the 0x40 there is what makes OTP
    // available.
    static inline const Bytes ZANT_OTP = {0x10, 0x02, 0x00, 0x40, 0x00, 0x22, 0x00, 0x00};
    static inline const Bytes ZANT_ICU = {0x10, 0x02, 0x00, 0x00, 0x00, 0x22, 0x09, 0x00};  // ICU mode and ICU-S
    static inline const Bytes KPX = {0x11, 0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};

    void SetUp() override
    {
        KilnFTaskFixture::SetUp();
        AddAreas(false);
        // Must follow the base SetUp, which selects an ORV record on both the device and the
        // simulator.
        UseRecord(ZANT);
        sim.answers[0x21] = {0xFF};  // protection byte
    }

    // With `force`, parts of the ID code that the image lacks are sent as 0xFF instead of failing
    // the write.
    u32 Write(const HexBuffer& image, u32 type, bool force = false)
    {
        return Task_WriteOption_KilnF(image, false, type, force).Run(Session());
    }
    // With `skipId`, the ID code is not requested from the device, while the protection flags are
    // still read.
    u32 Read(HexBuffer& image, u32 type, bool skipId = false)
    {
        return Task_ReadOption_KilnF(image, false, type, skipId).Run(Session());
    }
};

// The lock code has 98 bytes, and a cleared bit means locked. Code flash 1 starts at byte 0, code
// flash 2 at byte 65 and user boot at byte 97, with bit 0 for an area's first block. Block 1 of
// code flash 1 thus clears bit 1 of byte 0, turning 0xFF into 0xFD.
TEST_F(KilnFOptionRulesTest, LockBitsNumberBlocksFromTheAreaStart)
{
    struct Case {
        Address range;
        u32 result;
        size_t byte;
        u8 value;
    };
    const Case cases[] = {
        {{CODE1, CODE1 + BLOCK - 1}, 0, 0, 0xFE},
        {{CODE1 + BLOCK, CODE1 + 2 * BLOCK - 1}, 0, 0, 0xFD},
        {{CODE2, CODE2 + BLOCK - 1}, 0, 65, 0xFE},
        {{BOOT, BOOT + BLOCK - 1}, 0, 97, 0xFE},
        // The code holds one bit for the user boot area.
        {{BOOT + BLOCK, BOOT_END}, qvlerr::OPTION_FORMAT, 0, 0},
    };
    for (const Case& c : cases) {
        Forget();
        // All ones: no block is locked before the write.
        sim.answers[0x23] = Bytes(98, 0xFF);
        HexBuffer image;
        image.SetOption(LOCK_BITS, std::vector<u32>{c.range.start, c.range.end});
        EXPECT_EQ(Write(image, LOCK_BITS), c.result) << std::hex << c.range.start;
        EXPECT_EQ(link.timeout, LINK_TIMEOUT);
        if (c.result != 0) {
            // A range that the code cannot express must leave the device's lock bits untouched.
            EXPECT_EQ(CountCommand(0x22), 0u);
            continue;
        }
        Bytes expected(98, 0xFF);
        expected[c.byte] = c.value;
        EXPECT_EQ(sim.lastSet[0x22], expected) << std::hex << c.range.start;

        // The device now answers with that code; reading it gives the range back.
        HexBuffer back;
        ASSERT_EQ(Read(back, LOCK_BITS), 0u);
        const AddressRange locked = back.GetOption(LOCK_BITS, 1);
        ASSERT_EQ(locked.GetCount(), 1u) << std::hex << c.range.start;
        EXPECT_EQ(locked.GetList()[0].start, c.range.start);
        EXPECT_EQ(locked.GetList()[0].end, c.range.end);
    }
}

// Without OTP in the record, a write fails and a read succeeds with the option left empty, both
// without sending a frame. With OTP, the task must merge its request into the code the device
// already holds.
TEST_F(KilnFOptionRulesTest, OtpOnlyWhereTheDeviceHasIt)
{
    HexBuffer image;
    image.SetOption(OTP, std::vector<u32>{CODE1, CODE1 + BLOCK - 1});
    EXPECT_EQ(Write(image, OTP), qvlerr::NOT_SUPPORTED);
    EXPECT_TRUE(sim.received.empty());
    EXPECT_EQ(Notices(EVENT_NOTICE_OPTION), (std::vector<u32>{OTP}));
    HexBuffer none;
    EXPECT_EQ(Read(none, OTP), 0u);
    EXPECT_TRUE(sim.received.empty());
    EXPECT_EQ(none.GetOptionSize(OTP), 0u);

    UseRecord(ZANT_OTP);
    Forget();
    sim.answers[0x2E] = Bytes(98, 0xFF);
    sim.answers[0x2E][0] = 0xFD;  // a block protected for good before stays so
    ASSERT_EQ(Write(image, OTP), 0u);
    // The current code is read with 0x2E before 0x2D sets the new one; sending only the requested
    // block would lose the earlier protection.
    EXPECT_EQ(Commands(), (Bytes{0x2E, 0x2D}));
    Bytes expected(98, 0xFF);
    // Block 1 was protected already and block 0 is added: 0xFD & 0xFE = 0xFC. Reading it back
    // gives one range, because the two blocks adjoin.
    expected[0] = 0xFC;
    EXPECT_EQ(sim.lastSet[0x2D], expected);
    HexBuffer back;
    ASSERT_EQ(Read(back, OTP), 0u);
    const AddressRange held = back.GetOption(OTP, 1);
    ASSERT_EQ(held.GetCount(), 1u);
    EXPECT_EQ(held.GetList()[0].start, CODE1);
    EXPECT_EQ(held.GetList()[0].end, CODE1 + 2 * BLOCK - 1);
}

// Requesting ICU-S sends the single command 0x70, and nothing at all when the device is already in
// ICU mode. The notice to the caller is raised either way.
TEST_F(KilnFOptionRulesTest, IcuSIsValidatedOnceAndReadFromTheDescription)
{
    UseRecord(ZANT_ICU);
    HexBuffer image;
    image.SetOption(PROTECTION_FLAGS, u32{FLAG_ICU_S});
    for (bool icuMode : {false, true}) {
        Forget();
        device.icuMode = icuMode;
        ASSERT_EQ(Write(image, PROTECTION), 0u) << icuMode;
        EXPECT_EQ(Commands(), icuMode ? Bytes{} : Bytes{0x70}) << icuMode;
        EXPECT_EQ(Notices(EVENT_NOTICE_SECURITY), (std::vector<u32>{FLAG_ICU_S})) << icuMode;
    }

    HexBuffer back;
    ASSERT_EQ(Read(back, PROTECTION, true), 0u);
    u32 flags = 0;
    ASSERT_EQ(back.GetOption(PROTECTION_FLAGS, flags), 0u);
    EXPECT_EQ(flags, FLAG_ICU_S);
    // A device without the ICU mode never reports it.
    UseRecord(ZANT);
    // Reads into the image that already holds the flag, so the 0 below proves that the task
    // overwrites an earlier value.
    ASSERT_EQ(Read(back, PROTECTION, true), 0u);
    ASSERT_EQ(back.GetOption(PROTECTION_FLAGS, flags), 0u);
    EXPECT_EQ(flags, 0u);
}

// A KPX device returns 96 bytes for one request, and the task splits them into three options of 32
// bytes: the ID code, then the first and the second password.
TEST_F(KilnFOptionRulesTest, KpxIdCodeComesWithBothPasswords)
{
    UseRecord(KPX);
    Bytes longId(32, 0x11);
    longId.insert(longId.end(), 32, 0xA1);
    longId.insert(longId.end(), 32, 0xA2);
    sim.answers[0x2B] = longId;

    HexBuffer back;
    ASSERT_EQ(Read(back, PROTECTION), 0u);
    EXPECT_EQ(back.GetOptionData(ID_CODE), Bytes(32, 0x11));
    EXPECT_EQ(back.GetOptionData(FIRST_PASSWORD), Bytes(32, 0xA1));
    EXPECT_EQ(back.GetOptionData(SECOND_PASSWORD), Bytes(32, 0xA2));
    EXPECT_EQ(Notices(EVENT_NOTICE_OPTION), (std::vector<u32>{PROTECTION, ID_CODE, FIRST_PASSWORD, SECOND_PASSWORD}));

    // Skipping the ID, or knowing it, leaves the device unasked.
    for (bool known : {false, true}) {
        Forget();
        device.knownIdCode = known ? Bytes(32, 0x5E) : Bytes{};
        HexBuffer image;
        // The two rounds take different ways to the same silence: first the ID is unknown and
        // skipped, then it is known and not skipped. Only the second fills the option, from the
        // known ID.
        ASSERT_EQ(Read(image, PROTECTION, !known), 0u);
        EXPECT_EQ(CountCommand(0x2B), 0u) << known;
        EXPECT_EQ(image.GetOptionData(ID_CODE), known ? Bytes(32, 0x5E) : Bytes{}) << known;
    }

    // Writing needs all three parts, unless missing ones may go as 0xFF.
    Forget();
    HexBuffer idOnly;
    idOnly.SetOption(ID_CODE, Bytes(32, 0x33));
    EXPECT_EQ(Write(idOnly, PROTECTION), qvlerr::OPTION_FORMAT);
    EXPECT_EQ(CountCommand(0x2A), 0u);
    ASSERT_EQ(Write(idOnly, PROTECTION, true), 0u);
    Bytes sent(32, 0x33);
    // The two missing passwords fill 64 bytes with 0xFF, so the code keeps its full length of 96.
    sent.insert(sent.end(), 64, 0xFF);
    EXPECT_EQ(sim.lastSet[0x2A], sent);
}

}  // namespace
