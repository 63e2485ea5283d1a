/*
 * Runs the option read, write and compare tasks against a simulated device and checks both the
 * stored option words and the command bytes that went out. SetUp hands each test a connected
 * device, and Configure can connect it again with other area bits when a test needs different
 * options on offer. A HexBuffer carries the options: a read fills it, a write takes them from it,
 * and a compare sets two of them against each other. Commands and notices are cleared after
 * connecting, so a test counts its own traffic alone.
 */
#include "families/generic/Task_Connect_Generic.h"
#include "families/generic/Task_Option_Generic.h"
#include "flashlib/families/generic/GenericTaskFixture.h"
#include "image/HexBuffer.h"

namespace {

using namespace GenericOption;

constexpr u32 BLOCK = 0x2000;
constexpr u32 BASE = 0xFFFF0000;

// A device whose code area of eight 8K blocks sits under the top of the
// address space, where the access window is expressed.
class GenericOptionTest : public GenericTaskFixture {
protected:
    void SetUp() override
    {
        GenericTaskFixture::SetUp();
        Configure(0x08 | 0x40 | 0x80);
    }
    // The simulator must be filled before the connect task runs, because that task learns the
    // device from it. A failed ASSERT in here leaves this helper only; a test body that called it
    // would go on.
    void Configure(u8 dataAreaBits)
    {
        sim->userAreas = {{BASE, 0xFFFFFFFF}};
        sim->dataAreas = {};
        sim->blocks.clear();
        // For the last block, BASE + 8 * BLOCK wraps to 0 in 32 bits and the - 1 brings it back to
        // 0xFFFFFFFF, the right inclusive end.
        for (u32 i = 0; i < 8; ++i) sim->blocks.push_back({BASE + i * BLOCK, BASE + (i + 1) * BLOCK - 1});
        sim->dataAreaBits = dataAreaBits;
        device.Initialize();
        device.deviceType = 1;
        u8 code = 0;
        Task_Connect_Generic task(1, 0, 0, &code);
        ASSERT_EQ(task.Run(Session()), 0u) << GetResultInternalMessage();
        sim->commands.clear();
        recorder.information.clear();
    }
    std::vector<u32> Words(const HexBuffer& image, u32 type) { return image.GetOptionDataUIntArray(type); }
    // Gives the second word of each five-word option notice in the order reported, which shows
    // what a task reached and where it stopped.
    std::vector<u32> OptionNotices() const
    {
        std::vector<u32> out;
        for (const auto& i : recorder.OfKind(EVENT_INFO_NOTICE))
            if (i.words.size() == 5 && i.words[0] == EVENT_NOTICE_OPTION) out.push_back(i.words[1]);
        return out;
    }
    u32 Read(HexBuffer& image, bool all = true, u32 type = 0)
    {
        return Task_ReadOption_Generic(image, all, type).Run(Session());
    }
    u32 Write(const HexBuffer& image, bool all = true, u32 type = 0)
    {
        return Task_WriteOption_Generic(image, all, type, false).Run(Session());
    }
};

TEST_F(GenericOptionTest, ReadsWindowBankSwapAndLockedBlocks)
{
    sim->lockedBlocks = {BASE + BLOCK, BASE + 2 * BLOCK};
    sim->bankSwap = 0x5A;
    HexBuffer image;
    ASSERT_EQ(Read(image), 0u) << GetResultInternalMessage();
    EXPECT_EQ(Words(image, ACCESS_WINDOW), (std::vector<u32>{BASE, 0xFFFFFFFF})) << "no window: the code area";
    EXPECT_EQ(Words(image, ACCESS_WINDOW_FLAGS), std::vector<u32>{0});
    EXPECT_EQ(image.GetOptionData(BANK_SWAP), Bytes{0x5A});
    // Blocks 1 and 2 touch, so they come back as one inclusive pair, 0xFFFF2000 to 0xFFFF5FFF, and
    // not as two.
    EXPECT_EQ(Words(image, LOCKBITS), (std::vector<u32>{BASE + BLOCK, BASE + 3 * BLOCK - 1}));
    EXPECT_EQ(OptionNotices(), (std::vector<u32>{16, 608, 80}));
    // Every block is asked by its last address.
    u32 asked = 0;
    for (const auto& c : sim->commands) {
        if (c[0] != 0x71) continue;
        // Area byte, then address bits 8-15, 16-23, 24-31.
        EXPECT_EQ(c[2], 0x01);
        // BASE has no low 16 bits, so the offset alone gives this byte: 0x1F for the first block
        // (0x1FFF), 0xFF for the eighth (0xFFFF).
        EXPECT_EQ(c[3], static_cast<u8>(((asked + 1) * BLOCK - 1) >> 8));
        EXPECT_EQ(c[5], 0xFF);
        ++asked;
    }
    // Without this count the loop would also pass if no block had been asked at all.
    EXPECT_EQ(asked, 8u);

    sim->lockedBlocks.clear();
    HexBuffer none;
    ASSERT_EQ(Read(none, false, LOCKBITS), 0u);
    EXPECT_EQ(none.GetOptionSize(LOCKBITS), 0u) << "no locked block stores no option";
}

TEST_F(GenericOptionTest, AreasWithoutLockBitsAreNotAsked)
{
    Configure(0x08 | 0x10);
    HexBuffer image;
    ASSERT_EQ(Read(image), 0u);
    for (const auto& c : sim->commands) EXPECT_NE(c[0], 0x71);
    EXPECT_EQ(image.GetOptionSize(LOCKBITS), 0u);
    EXPECT_EQ(image.GetOptionSize(BANK_SWAP), 0u) << "no extension inquiry, no bank swap";
}

TEST_F(GenericOptionTest, WritesThatSendNothing)
{
    HexBuffer misaligned;
    // Ends are inclusive, so a valid one is 0xFFFF3FFF; 0xFFFF4000 is already the first byte of
    // the next block.
    misaligned.SetOption(ACCESS_WINDOW, std::vector<u32>{BASE + BLOCK, BASE + 2 * BLOCK});
    HexBuffer lockMisaligned;
    // Only the start is off here: 0xFFFF0100 lies inside block 0, while the end 0xFFFF1FFF is a
    // proper block end.
    lockMisaligned.SetOption(LOCKBITS, std::vector<u32>{BASE + 0x100, BASE + BLOCK - 1});
    HexBuffer empty;
    struct Case {
        const char* what;
        const HexBuffer& image;
        bool all;
        u32 type;
        u32 result;
    } cases[] = {
        {"type of another family", empty, false, 0x20, 0xE2000105},
        {"nothing in the image", empty, true, 0, 0},
        {"window end not before a block boundary", misaligned, false, ACCESS_WINDOW, 0xE3000103},
        {"lock range not on a block boundary", lockMisaligned, false, LOCKBITS, 0xE3000103},
    };
    for (const Case& c : cases) {
        sim->commands.clear();
        EXPECT_EQ(Write(c.image, c.all, c.type), c.result) << c.what;
        EXPECT_TRUE(sim->commands.empty()) << c.what;
    }
    // The window below is aligned, so it is the missing area bits that stop the command, and the
    // task still returns 0.
    Configure(0x00);
    HexBuffer window;
    window.SetOption(ACCESS_WINDOW, std::vector<u32>{BASE, BASE + BLOCK - 1});
    EXPECT_EQ(Write(window, false, ACCESS_WINDOW), 0u);
    EXPECT_TRUE(sim->commands.empty()) << "a device without a window is not sent one";
}

TEST_F(GenericOptionTest, WrittenOptionsReadBackAndCompare)
{
    HexBuffer image;
    image.SetOption(ACCESS_WINDOW, std::vector<u32>{BASE + BLOCK, BASE + 3 * BLOCK - 1});
    image.SetOption(ACCESS_WINDOW_FLAGS, 1u);
    image.SetOption(LOCKBITS, std::vector<u32>{BASE + 4 * BLOCK, BASE + 6 * BLOCK - 1});
    const u8 swap = 1;
    image.SetOption(BANK_SWAP, 1, &swap);
    ASSERT_EQ(Write(image), 0u) << GetResultInternalMessage();
    EXPECT_EQ(CommandBytes(), (Bytes{0x74, 0x7C, 0x7E, 0x77, 0x77})) << "protect only after the window";
    const auto locks = std::vector<Bytes>(sim->commands.end() - 2, sim->commands.end());
    // One range over blocks 4 and 5 becomes one command per block, each naming its block's last
    // address: 0x9FFF gives 0x9F, then 0xBFFF gives 0xBF.
    EXPECT_EQ(locks[0][3], static_cast<u8>((5 * BLOCK - 1) >> 8));
    EXPECT_EQ(locks[1][3], static_cast<u8>((6 * BLOCK - 1) >> 8));
    EXPECT_EQ(sim->windowProtect, 1);

    HexBuffer back;
    ASSERT_EQ(Read(back), 0u);
    EXPECT_EQ(Words(back, ACCESS_WINDOW), (std::vector<u32>{BASE + BLOCK, BASE + 3 * BLOCK - 1}));
    EXPECT_EQ(Task_CompareOption_Generic(image, back, false).Run(Session()), 0u);

    // Only the protect flag differs: a mismatch, and the bank swap is still compared.
    back.SetOption(ACCESS_WINDOW_FLAGS, 0u);
    // The read above left notices of its own, which would otherwise be counted with those of the
    // compare.
    recorder.information.clear();
    EXPECT_EQ(Task_CompareOption_Generic(image, back, false).Run(Session()), 0xE300010Bu);
    EXPECT_EQ(OptionNotices(), (std::vector<u32>{80, 16, 608}));

    // Lock bits differ: the comparison ends there.
    back.SetOption(LOCKBITS, std::vector<u32>{BASE, BASE + BLOCK - 1});
    recorder.information.clear();
    EXPECT_EQ(Task_CompareOption_Generic(image, back, false).Run(Session()), 0xE300010Bu);
    EXPECT_EQ(OptionNotices(), std::vector<u32>{80});

    // Nothing expected and no force: nothing compared.
    recorder.information.clear();
    EXPECT_EQ(Task_CompareOption_Generic(HexBuffer(), back, false).Run(Session()), 0u);
    EXPECT_TRUE(OptionNotices().empty());
    // With the last argument true, options found on one side only count as a mismatch, even though
    // nothing was expected.
    EXPECT_EQ(Task_CompareOption_Generic(HexBuffer(), back, true).Run(Session()), 0xE300010Bu);
}

}  // namespace
