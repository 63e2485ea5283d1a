#include <fstream>
#include <string>

#include "emulib/harness/FirmwareStreams.h"
#include "emulib/link/MonitorFileFixture.h"
#include "emulib/link/SRecordText.h"
#include "link/MonpDownload.h"
#include "sim/emu/FirmwareDownloadSim.h"

// The monitor program beside the library, read as the download's open loads
// it: a line at a time, each run written as soon as it is complete, in a
// child whose address space may grow by 12 MB. A bad line ends the load with
// 0x80000000 before the open goes out.
namespace {

// A stream of 20 MB: more than a reader that held it could keep within 12 MB.
constexpr uint64_t kBound = 12u << 20, kStream = 20u << 20;

class MonitorProgramLoadTest : public MonitorFileFixture {
protected:
    void SetUp() override
    {
        MonitorFileFixture::SetUp();
        downloads.Install(sim);
        monitor = (library_ / "TOLVURIN_Veska.s").string();
    }

    struct Outcome {
        uint32_t result;
        size_t writes;
        size_t opens;
        uint8_t top;  // the emulator's byte at 0xFFFFFFFF
        uint8_t run;  // its byte at 0x17FF
    };
    Outcome Opened()
    {
        const uint32_t r = MonpOpen(bfw::kEmulation);
        return Outcome{r, sim.Sent(0x28D1).size(), sim.Sent(0x2801).size(), sim.memory[0xFFFFFFFF],
                       sim.memory[0x17FF]};
    }

    emusim::FirmwareDownloadSim downloads;
    std::string monitor;
};

TEST_F(MonitorProgramLoadTest, BadLinesEndTheLoadBeforeTheOpen)
{
    const std::string sixteen(16, '\x5A');
    struct Case {
        const char* what;
        std::string text;
        uint32_t result;
        size_t writes;
        uint8_t top = 0;
    };
    const Case cases[] = {
        {"a record that ends on the last address", SRecordText('3', 0xFFFFFFF0, sixteen), 0, 1, 0x5A},
        {"a record that runs past it", SRecordText('3', 0xFFFFFFF0, sixteen + 'x'), 0x80000000, 0},
        {"a line of 255 characters", "S0" + std::string(253, '0') + "\r\n" + SRecordText('1', 0x1000, sixteen), 0, 1},
        {"a line of 256 characters", "S0" + std::string(254, '0') + "\n" + SRecordText('1', 0x1000, sixteen), 0x80000000,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(monitor, std::ios::binary) << c.text;
        // Each case opens a fresh session of its own.
        const auto outcome = bounded::Run<Outcome>(kBound, [this] { return Opened(); }, [] {});
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->result, c.result);
        EXPECT_EQ(outcome->writes, c.writes);
        EXPECT_EQ(outcome->top, c.top);
        EXPECT_EQ(outcome->opens, c.result == 0 ? 2u : 0u) << "the open's two exchanges";
    }
}

TEST_F(MonitorProgramLoadTest, FilesWithoutEndHoldALineOrARunAtATime)
{
    // 2 KB of records at 0x1000 again and again: runs of 63 records and one.
    std::string records;
    for (uint32_t a = 0x1000; a < 0x1800; a += 32) {
        records += SRecordText('1', a, std::string(32, char(a >> 5)));
    }
    const bounded::Stream streams[] = {
        {"/dev/zero", false, "", "", 0, "", false},
        {"endless garbage", true, "", bounded::Garbage(3), bounded::kEndless, "", false},
        {"lines the loader skips", true, "", "S00600004844521B\n", kStream, "", true},
        {"records", true, "", records, kStream, "", true},
    };
    sim.logging = false;
    for (const bounded::Stream& s : streams) {
        SCOPED_TRACE(s.what);
        const auto outcome = bounded::RunStream<Outcome>(s, monitor, kBound, [this] { return Opened(); });
        ASSERT_TRUE(outcome) << "the load ran out of memory or never ended";
        EXPECT_EQ(outcome->result, s.whole ? 0 : 0x80000000u);
        if (s.body == records) {
            EXPECT_EQ(outcome->run, uint8_t(0x17E0 >> 5)) << "the last run landed";
        }
    }
}

}  // namespace
