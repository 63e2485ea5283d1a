#include "OrvFixture.h"

#include "families/kilnf/Task_Option_KilnF.h"

namespace {

class OrvConfigTest : public OrvFixture {
protected:
    // A configuration area of 0xFF with the given security word and endian byte.
    static void SetConfig(HexBuffer& image, u32 security, u8 endian = 0xF8)
    {
        Bytes area(64, 0xFF);
        for (int i = 0; i < 4; ++i) area[i] = static_cast<u8>(security >> (8 * i));
        area[0x24] = endian;
        for (u8 i = 0; i < 16; ++i) area[0x10 + i] = static_cast<u8>(0xC0 + i);  // ID code
        for (u8 i = 0; i < 16; ++i) area[0x30 + i] = i;                          // option bytes
        image.SetData(CONFIG, 64, area.data(), HEX_FLAG_OVERWRITE);
    }
};

TEST_F(OrvConfigTest, SettingsGoOneByOne)
{
    struct Case {
        u32 security;
        u8 endian;
        u32 result;
        Bytes sent;  // setting commands in order
        Bytes protection;
    };
    const Case cases[] = {
        // ID-code protection: ID, then the protection byte from bits 29-31.
        {0xFFFFFFFF, 0xF8, 0, {0x26, 0x4A, 0x2A, 0x20}, {0xFF}},
        {0x5FFFFFFF, 0xFF, 0, {0x26, 0x4A, 0x2A, 0x20}, {0x5F}},
        // Serial-programming ID, then serial programming disabled (bit 27 clear).
        {0x16FFFFFF, 0xF8, 0, {0x26, 0x4A, 0x28, 0x29}, {}},
        // Protection bits without ID protection are refused before any ID goes.
        {0x80FFFFFF, 0xF8, qvlerr::OPTION_FORMAT, {0x26, 0x4A}, {}},
        // An endian byte that is neither all clear nor all set, after the option bytes.
        {0xFFFFFFFF, 0xFB, qvlerr::OPTION_FORMAT, {0x26}, {}},
    };
    for (const Case& c : cases) {
        sim.received.clear();
        sim.lastSet.clear();
        device.idAuthenticationRequired = false;
        HexBuffer image;
        SetConfig(image, c.security, c.endian);
        EXPECT_EQ(engine.Write(image, AREA_CONFIG, 0), c.result) << std::hex << c.security;
        EXPECT_EQ(Commands(), c.sent) << std::hex << c.security;
        if (!c.protection.empty()) {
            EXPECT_EQ(sim.lastSet[0x20], c.protection);
        }
        if (c.sent.size() > 2) {
            const Bytes id(sim.lastSet[c.sent[2]]);
            ASSERT_EQ(id.size(), 16u);
            EXPECT_EQ(id[0], 0xC0);
        }
    }
    ASSERT_EQ(sim.lastSet.count(0x26), 1u);
    const Bytes& options = sim.lastSet[0x26];
    ASSERT_EQ(options.size(), 32u);
    EXPECT_EQ(options[15], 15);
    EXPECT_EQ(options[16], 0xFF);
}

TEST_F(OrvConfigTest, ReadBackRebuildsTheArea)
{
    HexBuffer image;
    SetConfig(image, 0x1EFFFFFF);
    ASSERT_EQ(engine.Write(image, AREA_CONFIG, 0), 0u);
    EXPECT_TRUE(device.idAuthenticationRequired);
    // The device will not reveal an ID it protects with a serial-programming ID.
    sim.errorStatus[0x2B] = 0xDC;

    HexBuffer back;
    EXPECT_EQ(engine.Read(back, AREA_CONFIG, 0), 0xE100000Cu);
    device.knownIdCode = Bytes(16, 0x42);
    ASSERT_EQ(engine.Read(back, AREA_CONFIG, 0), 0u);
    u8 word[4];
    back.GetData(CONFIG, 4, word, 0);
    EXPECT_EQ(Bytes(word, word + 4), (Bytes{0xFF, 0xFF, 0xFF, 0x1E}));
    back.GetData(CONFIG + 0x24, 4, word, 0);
    EXPECT_EQ(Bytes(word, word + 4), (Bytes{0xF8, 0xFF, 0xFF, 0xFF}));

    // Verifying takes the ID from the image when asked to.
    device.knownIdCode.clear();
    EXPECT_EQ(engine.Verify(image, AREA_CONFIG, 0), 0xE100000Cu);
    EXPECT_EQ(engine.Verify(image, AREA_CONFIG, 0x20000), 0u);
    // The device's own verify is never used for the configuration.
    EXPECT_EQ(engine.Verify(image, AREA_CONFIG, 0x20000 | 0x80), 0u);
    EXPECT_EQ(CountCommand(0x16), 0u);
}

TEST_F(OrvConfigTest, BigEndianDevicesSwapEveryWord)
{
    device.bigEndian = true;
    HexBuffer image;
    Bytes area(64, 0xFF);
    area[0x24 + 3] = 0xF8;  // the endian word as a big-endian device stores it
    area[0] = 0x1E;
    image.SetData(CONFIG, 64, area.data(), 0);
    ASSERT_EQ(engine.Write(image, AREA_CONFIG, 0x10000 | 0x20000), 0u);
    EXPECT_EQ(sim.lastSet[0x4A], (Bytes{0x00}));
    EXPECT_EQ(CountCommand(0x28), 1u);
}

TEST_F(OrvConfigTest, LockBitsCountFromTheTopOfAnOrvArea)
{
    sim.answers[0x23] = Bytes(98, 0xFF);
    HexBuffer image;
    image.SetOption(KilnFOption::LOCK_BITS, std::vector<u32>{CODE1_END - 0x7FF, CODE1_END});
    ASSERT_EQ(engine.Write(image, AREA_SELECT_OPTIONS, 0x10000), 0u);
    Bytes expected(98, 0xFF);
    expected[0] = 0xFC;  // the top block and the one below it
    EXPECT_EQ(sim.lastSet[0x22], expected);
    EXPECT_EQ(BeginOperations(), (std::vector<u32>{EVENT_OP_WRITE, EVENT_OP_READ, EVENT_OP_VERIFY}));

    // Blocks the device already locks stay locked.
    sim.answers[0x23][0] = 0xF7;
    ASSERT_EQ(engine.WriteDeviceOption(image, KilnFOption::LOCK_BITS, 0), 0u);
    EXPECT_EQ(sim.lastSet[0x22][0], 0xF4);

    // Ranges not on erase blocks are refused before the device is asked;
    // ranges outside the lock-bit areas after.
    for (const auto& [start, end, asked] : std::vector<std::tuple<u32, u32, bool>>{
             {CODE1 + 1, CODE1 + 0x3FF, false}, {DATA1, DATA1_END, true}}) {
        sim.received.clear();
        HexBuffer bad;
        bad.SetOption(KilnFOption::LOCK_BITS, std::vector<u32>{start, end});
        EXPECT_EQ(engine.WriteDeviceOption(bad, KilnFOption::LOCK_BITS, 0), qvlerr::OPTION_FORMAT);
        EXPECT_EQ(CountCommand(0x23), asked ? 1u : 0u);
        EXPECT_EQ(CountCommand(0x22), 0u);
    }
    EXPECT_EQ(engine.WriteDeviceOption(image, KilnFOption::OPTION_BYTES, 0), qvlerr::NOT_SUPPORTED);
}

TEST_F(OrvConfigTest, ReadingUnlockedDeviceStoresNoLockBits)
{
    sim.answers[0x23] = Bytes(98, 0xFF);
    HexBuffer image;
    ASSERT_EQ(engine.ReadDeviceOption(image, KilnFOption::LOCK_BITS, 0), 0u);
    EXPECT_EQ(image.GetOptionSize(KilnFOption::LOCK_BITS), 0u);

    sim.answers[0x23][0] = 0xFD;  // the second block from the top
    sim.answers[0x23][97] = 0xFE;  // the user boot block
    ASSERT_EQ(engine.ReadDeviceOption(image, KilnFOption::LOCK_BITS, 0), 0u);
    const AddressRange locked = image.GetOption(KilnFOption::LOCK_BITS, 2);
    ASSERT_EQ(locked.GetCount(), 2u);
    EXPECT_EQ(locked.GetList()[0].start, CODE1_END - 0x7FF);
    EXPECT_EQ(locked.GetList()[0].end, CODE1_END - 0x400);
    EXPECT_EQ(locked.GetList()[1].start, BOOT);

    // What was read compares equal; one block more does not.
    EXPECT_EQ(engine.VerifyDeviceOption(image, KilnFOption::LOCK_BITS, 0), 0u);
    HexBuffer other;
    other.SetOption(KilnFOption::LOCK_BITS, std::vector<u32>{CODE1, CODE1_END});
    EXPECT_EQ(engine.VerifyDeviceOption(other, KilnFOption::LOCK_BITS, 0), qvlerr::OPTION_MISMATCH);
}

}  // namespace

namespace {

// Memory, configuration and option settings in one write or verify.
class OrvPlanTest : public OrvConfigTest {
protected:
    void SetUp() override
    {
        OrvConfigTest::SetUp();
        sim.answers[0x23] = Bytes(98, 0xFF);
        const Bytes data(0x10, 0x6B);
        image.SetData(CODE1 + 0x400, 0x10, data.data(), 0);
        SetConfig(image, 0xFFFFFFFF);
        image.SetOption(KilnFOption::LOCK_BITS, std::vector<u32>{CODE1_END - 0x3FF, CODE1_END});
    }

    // The configuration read-back takes the ID code from the image.
    static constexpr u32 ID_FROM_IMAGE = 0x20000;
    HexBuffer image;
};

TEST_F(OrvPlanTest, DataThenConfigurationThenOptions)
{
    ASSERT_EQ(engine.Write(image, AREA_SELECT_ALL, 0x10000 | ID_FROM_IMAGE), 0u) << GetResultInternalMessage();
    EXPECT_EQ(BeginOperations(), (std::vector<u32>{EVENT_OP_ERASE, EVENT_OP_WRITE, EVENT_OP_VERIFY, EVENT_OP_WRITE,
                                                   EVENT_OP_VERIFY, EVENT_OP_WRITE, EVENT_OP_READ, EVENT_OP_VERIFY}));
    EXPECT_EQ(sim.lastSet[0x26].size(), 32u);
    EXPECT_EQ(sim.lastSet[0x22][0], 0xFE);

    struct Case {
        const char* name;
        u32 opts;
        std::vector<u32> operations;
    };
    const Case cases[] = {
        {"a verify checks the options without the write's verify bit", 0,
         {EVENT_OP_VERIFY, EVENT_OP_VERIFY, EVENT_OP_READ, EVENT_OP_VERIFY}},
        {"the option verify skipped", 0x40000, {EVENT_OP_VERIFY, EVENT_OP_VERIFY}},
    };
    for (const Case& c : cases) {
        recorder.information.clear();
        sim.received.clear();
        ASSERT_EQ(engine.Verify(image, AREA_SELECT_ALL, c.opts | ID_FROM_IMAGE), 0u) << c.name << ": " << GetResultInternalMessage();
        EXPECT_EQ(BeginOperations(), c.operations) << c.name;
        EXPECT_EQ(CountCommand(0x22) + CountCommand(0x26) + CountCommand(0x13), 0u) << c.name << ": nothing written";
    }
}

TEST_F(OrvPlanTest, ARangeWriteNeverErasesTheConfiguration)
{
    ASSERT_EQ(engine.RangeWriteArray(image, Ranges({{CONFIG, CONFIG + 0x3F}, {CODE1, CODE1_END}}), 0), 0u)
        << GetResultInternalMessage();
    EXPECT_EQ(BeginOperations(), (std::vector<u32>{EVENT_OP_ERASE, EVENT_OP_WRITE, EVENT_OP_WRITE}));
    const auto codes = Commands();
    const auto lastErase = std::find(codes.rbegin(), codes.rend(), 0x12);
    const auto firstSetting = std::find(codes.begin(), codes.end(), 0x26);
    ASSERT_NE(lastErase, codes.rend());
    ASSERT_NE(firstSetting, codes.end());
    EXPECT_LT(lastErase.base() - codes.begin(), firstSetting - codes.begin());
    EXPECT_EQ(sim.lastSet.count(0x22), 0u) << "the range form leaves the options alone";
}

TEST_F(OrvPlanTest, KilnF2DevicesVerifyByReadingBack)
{
    Program(CODE1 + 0x400, Bytes(0x10, 0x6B));
    device.deviceCode = {0x30, 0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};
    sim.typeCode = device.deviceCode;
    ASSERT_EQ(engine.Verify(image, AREA_CODE_FLASH_1, 0x80), 0u) << GetResultInternalMessage();
    EXPECT_EQ(CountCommand(0x16), 0u);
    device.deviceCode[0] = 0x20;
    sim.typeCode = device.deviceCode;
    ASSERT_EQ(engine.Verify(image, AREA_CODE_FLASH_1, 0x80), 0u) << GetResultInternalMessage();
    EXPECT_GT(CountCommand(0x16), 0u);
}

}  // namespace
