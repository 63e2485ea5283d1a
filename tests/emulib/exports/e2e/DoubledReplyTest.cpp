#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "debug/OcdRecords.h"
#include "emulib/exports/e2e/RunFixture.h"
#include "emulib/harness/FirstGenWaitTarget.h"
#include "emulib/harness/MemWaitTarget.h"
#include "emulib/harness/SfrImage.h"
#include "link/CpuMem.h"
#include "sim/emu/OcdSim.h"

// An emulator that answers one exchange twice leaves a whole copy of that
// reply waiting behind a call that succeeded: a reply of just the shape the
// next exchange of its kind expects. Each case reads three times what the
// emulator holds, and holds other values each time; with the first call's
// named exchange answered twice, every call still returns its own code with
// its own data, as it does when no reply comes twice. The Windows build
// receives in bulk transfers: the copy may come in the transfer of the reply
// it doubles, or in one of its own, still with the host when the next
// request goes out.
namespace {

constexpr uint16_t kMemoryRead = 0x2850;
constexpr uint16_t kCpuRead = 0x28D0;
// The warning of a read for which the memory wait was inserted.
constexpr uint32_t kWaitInserted = 0x01030127;

class DoubledReplyTest : public RunSession {
protected:
    void SetUp() override
    {
        RunSession::SetUp();
        unit.Install(sim);
    }
    void Describe(const RamOnlyRecords& r)
    {
        const uint32_t infoSize = kFirstVersionLibrary ? mcu::kFirstVersionInfoSize : mcu::kInfoSize;
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, r.area.data(), infoSize, r.info.data()), 0u);
        // The first read after the records asks what later ones know.
        std::vector<uint8_t> warmUp(4);
        host.DUMP(kRam, kRam + 3, 0, warmUp.data());
    }
    static std::vector<uint8_t> Le32s(std::initializer_list<uint32_t> values)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t v : values) {
            for (int b = 0; b < 4; ++b) {
                bytes.push_back(uint8_t(v >> (8 * b)));
            }
        }
        return bytes;
    }
    // RAM from kRam + offset holding `bytes` bytes that differ per round.
    std::vector<uint8_t> PlantRam(uint32_t offset, uint32_t bytes, int round)
    {
        std::vector<uint8_t> expected(bytes);
        for (uint32_t i = 0; i < bytes; ++i) {
            expected[i] = uint8_t(i * 7 + round * 0x55 + 1);
            sim.target[kRam + offset + i] = expected[i];
        }
        return expected;
    }
    uint32_t Dump(uint32_t offset, uint32_t bytes, std::vector<uint8_t>& got)
    {
        got.assign(bytes, 0);
        return host.DUMP(kRam + offset, kRam + offset + bytes - 1, 0, got.data());
    }

    emusim::OcdUnit unit = kFirstVersionLibrary ? emusim::OcdUnit::FirstVersion() : emusim::OcdUnit();
};

TEST_F(DoubledReplyTest, NoCallTakesTheCopyOfAnEarlierReply)
{
    decltype(&QMXORVCmd_GetPPCD) getPPCD{};
    host.BindExport(getPPCD, "QMXORVCmd_GetPPCD");
    struct Case {
        const char* what;
        // The exchange of the first call that the emulator answers twice:
        // the nth exchange with this word.
        emusim::EmuSim::Doubled doubled;
        uint32_t result;
        std::function<RamOnlyRecords()> records;
        // What the emulator holds in this round, as the call gives it back.
        std::function<std::vector<uint8_t>(int round)> plant;
        std::function<uint32_t(std::vector<uint8_t>& got)> call;
    };
    const auto counters = [] { return ClassThreeTraceTarget(kRam); };
    const Case cases[] = {
        {"GetPPCD, the first counter control", {kMemoryRead, 1}, 0, counters,
         [&](int round) {
             const uint32_t c0 = 1000 + round, c1 = 2000 + round;
             unit.regs[unit.kPpcCtrl] = 0x00A10201;
             unit.regs[unit.kPpcCtrl + 4] = 0x00A20001;
             unit.regs[unit.kPpcCount] = c0;
             unit.regs[unit.kPpcCount + 4] = c1;
             return Le32s({1, 0, c0, c1});
         },
         [&](std::vector<uint8_t>& got) {
             QMXORV_MPD_DATA d{};
             const uint32_t r = getPPCD(3, &d);
             got = Le32s({d.overflow[0], d.overflow[1], d.count[0], d.count[1]});
             return r;
         }},
        {"CPUR", {kCpuRead, 1}, 0, counters,
         [&](int round) {
             std::vector<uint8_t> expected(16);
             for (uint32_t i = 0; i < 16; ++i) {
                 expected[i] = uint8_t(i + round * 0x40 + 1);
                 sim.memory[0x1000 + i] = expected[i];
             }
             return expected;
         },
         [&](std::vector<uint8_t>& got) {
             got.assign(16, 0);
             return host.CPUR(0x1000, kEAccessLong, 4, got.data());
         }},
        {"DUMP of one piece", {kMemoryRead, 1}, 0, counters, [&](int round) { return PlantRam(0x100, 64, round); },
         [&](std::vector<uint8_t>& got) { return Dump(0x100, 64, got); }},
        {"DUMP of two pieces, the first", {kMemoryRead, 1}, 0, counters,
         [&](int round) { return PlantRam(0x1000, 0x4000, round); },
         [&](std::vector<uint8_t>& got) { return Dump(0x1000, 0x4000, got); }},
        {"DUMP with the memory wait, its first register read", {kMemoryRead, 1},
         kFirstVersionLibrary ? 0 : kWaitInserted,
         [] {
             if (kFirstVersionLibrary) {
                 return fgwait::Records(kRam, 0, 0x1000);
             }
             RamOnlyRecords r = RamOnlyTarget(kRam);
             memwait::Describe(r.info, 119, kRam, kRam + 0xFF);
             return r;
         },
         [&](int round) {
             if (kFirstVersionLibrary) {
                 sfr::Put(sim, fgwait::kWait, 2, 0x0001);  // the wait is already set
             } else {
                 memwait::Clock120(sim);
             }
             return PlantRam(0, 16, round);
         },
         [&](std::vector<uint8_t>& got) { return Dump(0, 16, got); }},
        {"SetPB's read of the user code", {kMemoryRead, 1}, 0, counters,
         [&](int round) {
             const uint8_t code = uint8_t(0x40 + round);
             sim.target[kRam + 0x10 * (round + 1)] = code;
             return std::vector<uint8_t>{code};
         },
         [&](std::vector<uint8_t>& got) {
             const uint32_t at = kRam + 0x10 * uint32_t(Table().count + 1);
             const uint32_t r = host.SetPB(0, at);
             const QMX_PB_DATA t = Table();
             got.clear();
             for (uint32_t i = 0; i < t.count; ++i) {
                 if (t.address[i] == at) {
                     got.push_back(t.code[i]);
                 }
             }
             return r;
         }},
    };
    // The other builds receive byte by byte: how the copy was sent makes no
    // difference there.
    const std::vector<bool> ownTransfers =
        qmx::kWindowsBuild ? std::vector<bool>{false, true} : std::vector<bool>{false};
    for (const Case& c : cases) {
        for (const bool doubled : {false, true}) {
            for (const bool ownTransfer : ownTransfers) {
                SCOPED_TRACE(std::string(c.what) + (doubled ? ", answered twice" : ", answered once") +
                             (ownTransfer ? ", every answer a transfer of its own" : ""));
                sim.Discard();
                sim.transferPerAnswer = ownTransfer;
                Open();
                Describe(c.records());
                for (int round = 0; round < 3; ++round) {
                    SCOPED_TRACE(round);
                    const std::vector<uint8_t> expected = c.plant(round);
                    if (doubled && round == 0) {
                        sim.answerTwice = c.doubled;
                    }
                    std::vector<uint8_t> got;
                    EXPECT_EQ(c.call(got), c.result);
                    EXPECT_EQ(got, expected);
                }
                EXPECT_FALSE(sim.answerTwice) << "the exchange was answered twice";
                EXPECT_EQ(sim.Pending(), 0u);
            }
        }
    }
}

}  // namespace
