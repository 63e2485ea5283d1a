#include <algorithm>
#include <optional>
#include <vector>

#include "emulib/firstgen/GuardedTarget.h"

namespace {

using namespace guarded;

constexpr uint16_t kStatusRead = 0x2814, kWriteStart = 0x2859, kWriteEnd = 0x285B;
constexpr uint16_t kMemRead = 0x2850, kMemWrite = 0x2852, kSystemReset = 0x2823;

class FlashWrite : public GuardedTarget {};

// The flash write before a run, in every MCU class, with and without a
// memory wait, whatever protect bits the user's program left open: the
// flash control registers are put back under their protection open, and
// the protection is left as it was found.
TEST_F(FlashWrite, ARunStartPutsBackTheRegistersAndTheProtectionItFound)
{
    for (const McuOfClass& mcu : EveryClass()) {
        for (const bool memWait : {false, true}) {
            for (const uint16_t protection : {0x0000, 0x0001, 0x0002, 0x0003}) {
                SCOPED_TRACE(testing::Message() << "class " << mcu.cls << (memWait ? ", memory wait" : "")
                                                << ", protection " << protection);
                Begin(mcu, memWait, protection);
                const State before = Now();
                const std::vector<uint8_t> data(0x100, 0x3C);
                QMX_VERIFYERR_DATA verify{};
                ASSERT_EQ(host.WRITE(mat.start, mat.start + 0xFF, 0, 0, data.data(), &verify), 0u);
                ASSERT_EQ(host.GO(0, kRam), 0u);
                ASSERT_EQ(host.STOP(), 0u);
                EXPECT_EQ(sim.Sent(kWriteStart).size(), 1u);
                ExpectAsBefore(before);
            }
        }
    }
}

// A class-3 MCU whose option words lie in an extra area at kExtraRead
// (numbered from kExtraBase), held in its fourth RAM entry; the
// download's flash writing (emulator option 1) is on.
class PendingWrites : public GuardedTarget {
protected:
    static constexpr uint32_t kExtraRead = 0x120040, kExtraBase = 0x40, kExtraBytes = 0x40;
    static constexpr uint32_t kOfs1 = kExtraRead + 0x2C;
    static constexpr uint32_t kEndianChanged = 0x0102000A;

    enum class Moment { RunStart, Reset };

    // A code flash of four small blocks, no data flash; the extra area in
    // RAM entry 3.
    void Shape(Target& t) override
    {
        t.mat = {kFlash, 0x400, 4};
        t.dataMat = {};
        t.records = [records = t.records](AreaRecord& area, InfoRecord& info) {
            records(area, info);
            uint8_t* a = area.data();
            SetLe32(a, area::kRamCount, 4);
            for (uint32_t n : {1u, 2u, 3u}) {
                const uint32_t start = kExtraRead - kExtraBase - 0x1000 * (3 - n);
                SetLe32(a, area::kRamStart + 4 * n, start);
                SetLe32(a, area::kRamEnd + 4 * n, start + 0xFF);
            }
        };
    }

    // A download open with an option word to write, and two blocks of the
    // code flash where asked. The option word: before a run start the
    // download's OFS1 word; before a reset the host asks for big endian,
    // which the reset's option-setting check puts into the extra area.
    void Prepare(Moment moment, bool withImage)
    {
        Begin(EveryClass()[3], false);
        sim.extraArea = emusim::EmuSim::ExtraArea{kExtraBase, kExtraRead};
        for (uint32_t k = 0; k < kExtraBytes; ++k) {
            sim.target[kExtraRead + k] = 0xFF;
        }
        DbgRecord dbg = DefaultDbgRecord();
        SetLe32(dbg.data(), dbg::kFlashWrite1, 1);
        SetLe32(dbg.data(), dbg::kEmuOption, 1);
        ASSERT_EQ(host.SetDBG(kDbgSize, dbg.data()), 0u);
        if (moment == Moment::Reset) {
            uint8_t code[16] = {}, change[12] = {};
            ASSERT_EQ(host.SetPMOD(0, 0, 1, code, change), kEndianChanged);
            // The MCU comes out of the system reset big-endian.
            const emusim::EmuSim::Command reset = sim.commands.at(kSystemReset);
            sim.commands[kSystemReset] = {reset.length, [this, reset](const std::vector<uint8_t>& p) {
                                              sim.bigEndian.push_back({mat.start, mat.End()});
                                              return reset.handle(p);
                                          }};
        }
        ASSERT_EQ(host.DWNP_OPEN(), 0u);
        QMX_VERIFYERR_DATA verify{};
        if (withImage) {
            std::vector<uint8_t> image(2 * mat.blockSize);
            for (size_t k = 0; k < image.size(); ++k) {
                image[k] = uint8_t(k * 3 + 1);
            }
            ASSERT_EQ(host.WRITE(mat.start, mat.start + uint32_t(image.size()) - 1, 0, 0, image.data(), &verify),
                      0u);
        }
        if (moment == Moment::RunStart) {
            const uint8_t ofs1[4] = {0xF8, 0xFF, 0xFE, 0xFF};
            ASSERT_EQ(host.WRITE(kOfs1, kOfs1 + 3, 0, 0, ofs1, &verify), 0u);
        }
        sim.log.clear();
    }
    uint32_t Run(Moment moment)
    {
        if (moment == Moment::Reset) {
            return host.REST();
        }
        const uint32_t r = host.GO(0, kRam);
        return r != 0 ? r : host.STOP();
    }
    // The flash mat and the extra area as the target holds them.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Flash() const
    {
        std::vector<uint8_t> extra;
        for (uint32_t k = 0; k < kExtraBytes; ++k) {
            extra.push_back(sim.target.at(kExtraRead + k));
        }
        return {emusim::MatImage(sim, mat), extra};
    }
};

// With a download open, a flash write that fails at any of its commands,
// at a run start or at a reset, leaves every write pending, the option
// words' included: the next run start writes what the write without the
// fault would have written.
TEST_F(PendingWrites, AFailedWriteLeavesEveryWriteForTheNextRunStart)
{
    // An error status and a halt answer a command the emulator did not
    // carry out; a bad end code follows one it did.
    const std::pair<const char*, emusim::Fault> faults[] = {
        {"error status", {.status = 0x0110, .refused = true}},
        {"halt", {.status = emusim::EmuSim::kHalted, .haltCode = 0x0010, .refused = true}},
        {"bad end code", {.endCode = 0x0321}},
    };
    for (const Moment moment : {Moment::RunStart, Moment::Reset}) {
        for (const bool withImage : {false, true}) {
            SCOPED_TRACE(testing::Message() << (moment == Moment::Reset ? "reset" : "run start")
                                            << (withImage ? ", image" : ""));
            Prepare(moment, withImage);
            const auto erased = Flash();
            ASSERT_EQ(Run(moment), moment == Moment::Reset ? kEndianChanged : 0u);
            const auto written = Flash();
            ASSERT_EQ(written.first != erased.first, withImage) << "the image was written";
            ASSERT_NE(written.second, erased.second) << "the option word was written";
            // The write's commands: from its status read to the end of its
            // restores and reads after the write end.
            const std::vector<emusim::Logged> log = sim.log;
            const auto start =
                std::find_if(log.begin(), log.end(), [](const auto& l) { return l.word == kWriteStart; });
            ASSERT_NE(start, log.end());
            auto first = start;
            while (first != log.begin() && first->word != kStatusRead) {
                --first;
            }
            auto last = std::find_if(start, log.end(), [](const auto& l) { return l.word == kWriteEnd; });
            while (last != log.end() &&
                   (last->word == kWriteEnd || (last->word >= kMemRead && last->word <= kMemWrite))) {
                ++last;
            }
            for (auto at = first; at != last; ++at) {
                const std::optional<uint32_t> address = emusim::EmuSim::FirstAreaStart(at->word, at->params);
                const int nth = int(std::count_if(log.begin(), at + 1, [&](const emusim::Logged& l) {
                    return l.word == at->word && emusim::EmuSim::FirstAreaStart(l.word, l.params) == address;
                }));
                for (const auto& [kind, fault] : faults) {
                    SCOPED_TRACE(testing::Message() << "command " << (at - log.begin()) << " " << std::hex
                                                    << at->word << ", " << kind);
                    Prepare(moment, withImage);
                    sim.faultsOnce = {{at->word, address, fault, nth}};
                    EXPECT_NE(Run(moment), 0u);
                    ASSERT_TRUE(sim.faultsOnce.empty()) << "the fault was reached";
                    ASSERT_EQ(Run(Moment::RunStart), 0u);
                    EXPECT_EQ(Flash(), written);
                }
            }
        }
    }
}

}  // namespace
