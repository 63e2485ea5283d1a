/*
 * Reads trace records back from a simulated trace unit and compares them, as text, with the lines
 * a Python script expects. Setup runs the script, loads its wrapped buffer into the unit's window
 * and registers and keeps the expected lines. The tests then take the cycle range from GetRCY and
 * fetch records by number with GetRD, also after a clear and with an empty buffer. The last test
 * reads raw blocks with GetRD2_SPL, whose bytes come from the simulator's block table instead.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "OcdFixture.h"

namespace {

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The type is printed in decimal and each word as eight hex digits, which has to match the format
// the script writes to expect.txt.
std::string Line(const QMXORV_RD_DATA& rd)
{
    char text[128];
    int n = std::snprintf(text, sizeof text, "%u", unsigned(rd.type));
    for (uint32_t w : rd.word) {
        n += std::snprintf(text + n, sizeof text - size_t(n), " %08x", w);
    }
    return text;
}

class TraceRead : public OcdFixture {
protected:
    void SetUp() override
    {
        Connect(8, 4, 2);
        // One folder per test: ctest runs the tests of this suite side by side.
        dir = ::testing::TempDir() + "trace_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(std::system(("mkdir -p " + dir + " && python3 " TRACE_SCRIPT " " + dir).c_str()), 0);
        // std::hex stays in force on the stream, so the window words are read as hex too.
        std::ifstream in(dir + "/window.txt");
        uint32_t wrapped = 0;
        in >> std::hex >> pointer >> wrapped;
        for (uint32_t& w : unit.window) {
            in >> w;
        }
        unit.regs[0x0100B874] = pointer;
        // A wrapped value of 1 becomes bit 5, 0x20.
        unit.regs[0x0100B810] = wrapped << 5;
        expect = Lines(dir + "/expect.txt");
        ASSERT_GT(expect.size(), 512u);
    }

    std::vector<std::string> Read(uint32_t start, uint32_t end)
    {
        // Both ends are included, so Read(5, 40) needs 40 - 5 + 1 = 36 records. info starts at 1
        // to show that the call itself sets it to 0.
        std::vector<QMXORV_RD_DATA> rd(end - start + 1);
        uint32_t info = 1;
        EXPECT_EQ(x.GetRD(start, end, &info, rd.data()), 0u);
        EXPECT_EQ(info, 0u);
        std::vector<std::string> lines;
        for (const QMXORV_RD_DATA& r : rd) {
            lines.push_back(Line(r));
        }
        return lines;
    }

    std::string dir;
    uint32_t pointer = 0;
    std::vector<std::string> expect;
};

TEST_F(TraceRead, CraftedWrappedBufferDecodesToTheScriptsRecords)
{
    QMXORV_RCY_DATA rcy{};
    ASSERT_EQ(x.GetRCY(&rcy), 0u);
    EXPECT_EQ(rcy.first, 0u);
    ASSERT_EQ(rcy.last, expect.size() - 1);
    EXPECT_EQ(Read(0, rcy.last), expect);
    EXPECT_EQ(unit.Reg(0x0100B804), 1u) << "reading leaves trace stopped";
    EXPECT_EQ(unit.Reg(0x0100B810), 0u) << "the hold bit is released, the wrapped bit cleared";

    // The window is read once, as 2048 long units in one command.
    size_t reads = 0;
    for (const emusim::Logged& l : sim.log) {
        if (l.word == 0x2850 && (l.params[8] << 24 | l.params[9] << 16 | l.params[10] << 8 | l.params[11]) == 0x0100C000) {
            ++reads;
            EXPECT_EQ((l.params[5] << 16 | l.params[6] << 8 | l.params[7]), 2048);
        }
    }
    EXPECT_EQ(reads, 1u);

    const std::vector<std::string> part = Read(5, 40);
    EXPECT_EQ(part, std::vector<std::string>(expect.begin() + 5, expect.begin() + 41)) << "cycle 5 lands in rd[0]";
    QMXORV_RD_DATA one{};
    uint32_t info = 0;
    // One cycle past the last is an error for the whole range; the single record given could not
    // hold it.
    EXPECT_EQ(x.GetRD(0, rcy.last + 1, &info, &one), 0x01000000u);
}

TEST_F(TraceRead, ClearedDataAndAnEmptyBufferHaveNoCycles)
{
    ASSERT_EQ(x.ClrRD(), 0u);
    QMXORV_RCY_DATA rcy{};
    ASSERT_EQ(x.GetRCY(&rcy), 0u);
    // last is inclusive, so no cycles at all shows as 0 - 1 = 0xFFFFFFFF.
    EXPECT_EQ(rcy.last, 0xFFFFFFFFu);
    QMXORV_RD_DATA rd{};
    uint32_t info = 0;
    EXPECT_EQ(x.GetRD(0, 0, &info, &rd), 0x01030703u);

    // A go-type run starts a new trace: the buffer is cleared and read again.
    unit.window.fill(0);
    ASSERT_EQ(host.GO(1, 0), 0u);
    ASSERT_EQ(host.STOP(), 0u);
    ASSERT_EQ(x.GetRCY(&rcy), 0u);
    EXPECT_EQ(rcy.last, 0xFFFFFFFFu);
    EXPECT_EQ(x.GetRD(0, 0, &info, &rd), 0x01030703u);
}

TEST_F(TraceRead, RawBlocksAreAskedForAsTheCallerGivesThem)
{
    // Two blocks of 2048 slots, preset to 0xEEEE so that slots left alone can be told from written
    // ones.
    std::vector<uint16_t> out(2 * 2048, 0xEEEE);
    EXPECT_EQ(x.GetRD2_SPL(0, 0, nullptr), 0x01000000u);

    struct Case {
        const char* what;
        uint32_t first, last;
    };
    const Case cases[] = {
        {"a reversed range", 3, 2},
        {"the last block of the 32 MB trace memory", 16383, 16383},
        {"the last block number there is", 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        sim.log.clear();
        std::fill(out.begin(), out.end(), 0xEEEE);
        sim.traceBlocks[c.first] = {0x9A, 0xBC, 0xDE, 0xF0};
        EXPECT_EQ(x.GetRD2_SPL(c.first, c.last, out.data()), 0u) << c.what;
        // The command goes out even for a reversed range; only the buffer then stays as it was.
        EXPECT_EQ(sim.Words(), std::vector<uint16_t>{0x2870}) << c.what;
        const bool read = c.first <= c.last;
        EXPECT_EQ(out[2], read ? 0x9ABC : 0xEEEE) << c.what;
        EXPECT_EQ(out[2048], 0xEEEE) << c.what << ": one block at most";
    }

    sim.traceBlocks[7] = {0x12, 0x34, 0x56, 0x78};
    ASSERT_EQ(x.GetRD2_SPL(6, 7, out.data()), 0u);
    // Block 6 takes the first 2048 slots, so block 7 starts at 2048. Its bytes 12 34 land in slot
    // 2 and 56 78 in slot 0.
    EXPECT_EQ(out[2048 + 2], 0x1234);
    EXPECT_EQ(out[2048 + 0], 0x5678);
    EXPECT_EQ(out[2048 + 1], 0xEEEE) << "slots the plain format does not name stay";
}

}  // namespace
