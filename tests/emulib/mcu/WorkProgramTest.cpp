/*
 * Checks the small machine programs built for the target: how they are fitted to a core, which
 * addresses are patched into them, and which image the flags select. The builders return
 * fixed-size arrays, and the tests read bytes at known offsets. A simple walk over the code then
 * confirms that execution jumps past the patched addresses and ends at the return. The offsets are
 * part of the program layout, so a change in the layout has to be followed here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mcu/WorkProgram.h"

namespace {

// The patched words sit at odd offsets such as 11, where a direct 32-bit read could be misaligned,
// so the bytes are copied. The result equals the patched value only on a little-endian host.
uint32_t Le32At(const uint8_t* code, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, code + at, 4);
    return v;
}

// Where the pieces chosen for a core leave room before the fixed offsets 164
// and 370, a short branch jumps over it and no-operation bytes fill it.
TEST(WorkProgram, BranchOverWhatTheCorePiecesLeaveFree)
{
    struct Case {
        const char* name;
        srm::Core core;
        int32_t branch1;  // offset of the branch before 164, -1 for none
        int32_t branch2;  // offset of the branch before 370
    };
    const Case cases[] = {
        {"first-generation core, no options", {0, 0, 0, 0}, 110, 312},
        {"first-generation core, accumulator", {1, 0, 0, 0}, 122, 326},
        {"first-generation core, everything", {1, 1, 0, 1}, 134, 338},
        {"later core, no accumulator", {0, 0, 2, 0}, 116, 318},
        {"later core, everything: the first half is full", {1, 1, 2, 1}, -1, 366},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SrmProgram code = GetSrmWorkProgramCode(QMX_SRM_DATA{}, c.core);
        for (auto [at, target] : {std::pair{c.branch1, 164}, std::pair{c.branch2, 370}}) {
            if (at < 0) {
                continue;
            }
            EXPECT_EQ(code[at], 0x2E);
            // The displacement counts from the branch itself, not from the byte after it: a branch
            // at 110 holds 54 to land on 164.
            EXPECT_EQ(code[at + 1], target - at) << "the branch lands on " << target;
            for (int32_t i = at + 2; i < target; ++i) {
                EXPECT_EQ(code[i], 0x03) << "filler at " << i;
            }
        }
    }
    const SrmProgram full = GetSrmWorkProgramCode(QMX_SRM_DATA{}, {1, 1, 2, 1});
    // With every option on, the first half is filled up to 164, so no branch byte may stand in its
    // last 14 bytes.
    for (uint32_t i = 150; i < 164; ++i) {
        EXPECT_NE(full[i], 0x2E) << "no branch at " << i;
    }
}

TEST(WorkProgram, SettingsArePatchedLeastSignificantByteFirst)
{
    // The two function addresses are patched as they are, while the other words are the work area
    // plus a distance: 0x80010000 gives 0x80010004 at 19 and 0x8001022C at 404. The
    // double-precision program has the same first two offsets but different later ones.
    const QMX_SRM_DATA s{srm::kFunction1 | srm::kFunction2, 0x80001234, 0x8000ABCD, 0, 0, 0, 0x80010000};
    const SrmProgram standard = GetSrmWorkProgramCode(s, {1, 1, 2, 1});
    EXPECT_EQ(standard[11], 0x34);
    EXPECT_EQ(Le32At(standard.data(), 11), 0x80001234u);
    EXPECT_EQ(Le32At(standard.data(), 387), 0x8000ABCDu);
    EXPECT_EQ(Le32At(standard.data(), 19), 0x80010004u);
    EXPECT_EQ(Le32At(standard.data(), 212), 0x80010004u);
    EXPECT_EQ(Le32At(standard.data(), 404), 0x8001022Cu);

    const SrmProgramDpfpu dp = GetSrmWorkProgramCodeDPFPU(s, {0, 0, 3, 2});
    EXPECT_EQ(Le32At(dp.data(), 11), 0x80001234u);
    EXPECT_EQ(Le32At(dp.data(), 947), 0x8000ABCDu);
    EXPECT_EQ(Le32At(dp.data(), 19), 0x80010004u);
    EXPECT_EQ(Le32At(dp.data(), 490), 0x80010004u);
    EXPECT_EQ(Le32At(dp.data(), 964), 0x800104FCu);
}

TEST(WorkProgram, ImageFollowsTheFlagsAndTheFloatingPointUnit)
{
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t fpuKind;
        uint32_t address;
        size_t size;
    };
    // The monitor point alone gives no image here, as it has a program of its own. Unit kinds 0
    // and 1 share the 428-byte program at 0x84 into the work area; kind 2 takes the 984-byte one
    // at 0x128.
    const Case cases[] = {
        {"no function", 0, 0, 0, 0},
        {"monitor point alone", srm::kMonitorPoint, 2, 0, 0},
        {"first function", srm::kFunction1, 0, 0x80010084, 428},
        {"second function, single-precision unit", srm::kFunction2, 1, 0x80010084, 428},
        {"double-precision unit", srm::kFunction1, 2, 0x80010128, 984},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        srm::Core core;
        core.fpuKind = c.fpuKind;
        const SrmImage image = SrmWorkProgramImage(QMX_SRM_DATA{c.flags, 0, 0, 0, 0, 0, 0x80010000}, core);
        EXPECT_EQ(image.code.size(), c.size);
        if (c.size != 0) {
            EXPECT_EQ(image.address, c.address);
        }
    }
}

}  // namespace

namespace {

// Walks the program as the core would run it (no-operation: one byte; short
// branch: two bytes and a forward jump; return: the end) and collects the
// offsets it executes. Any other byte stops the walk.
std::vector<bool> Executed(const uint8_t* code, size_t size, size_t* returnAt)
{
    std::vector<bool> ran(size, false);
    size_t at = 0;
    *returnAt = size;
    while (at < size) {
        ran[at] = true;
        if (code[at] == 0x02) {
            *returnAt = at;
            break;
        }
        if (code[at] == 0x2E) {
            // The displacement byte belongs to the branch and counts as executed, so a patched
            // address overlapping it would be noticed.
            ran[at + 1] = true;
            at += code[at + 1];
        } else if (code[at] == 0x03) {
            at += 1;
        } else {
            break;
        }
    }
    return ran;
}

// Settings whose patched bytes are all 0xFF, so that running into one shows.
constexpr QMX_SRM_DATA kAllOnes{3, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFF0};

TEST(WorkProgram, EveryProgramRunsPastItsPatchedAddressesToItsReturn)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        std::vector<uint32_t> patched;
    };
    // The patched offsets are listed by hand for each kind of program and must match those the
    // builders write to, or the check looks at the wrong bytes.
    std::vector<Case> cases;
    for (srm::Core core : {srm::Core{0, 0, 0, 0}, srm::Core{1, 1, 0, 1}, srm::Core{1, 1, 2, 1}, srm::Core{0, 1, 3, 0}}) {
        const SrmProgram p = GetSrmWorkProgramCode(kAllOnes, core);
        cases.push_back({"standard", {p.begin(), p.end()}, {11, 19, 212, 387, 404}});
    }
    for (uint32_t coreType : {0u, 3u}) {
        const SrmProgramDpfpu p = GetSrmWorkProgramCodeDPFPU(kAllOnes, {0, 0, coreType, 2});
        cases.push_back({"double precision", {p.begin(), p.end()}, {11, 19, 490, 947, 964}});
    }
    const MonitorPointProgram m = GetMonitorPointProgramCode(kAllOnes);
    cases.push_back({"monitor point", {m.begin(), m.end()}, {24, 49}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t returnAt = 0;
        const std::vector<bool> ran = Executed(c.code.data(), c.code.size(), &returnAt);
        // The return has to be the very last byte. This also proves that the walk met no
        // unexpected byte, since that would have left returnAt at the size of the code.
        EXPECT_EQ(returnAt, c.code.size() - 1);
        for (uint32_t at : c.patched) {
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_FALSE(ran[at + i]) << "patched byte " << at + i << " is executed";
            }
        }
    }
}

TEST(WorkProgram, MonitorPointProgramCarriesTheWorkAreaAndItsFlagWord)
{
    QMX_SRM_DATA s{};
    s.workArea = 0x80020000;
    const MonitorPointProgram code = GetMonitorPointProgramCode(s);
    EXPECT_EQ(Le32At(code.data(), 49), 0x80020000u);
    // The flag word lies 0x55 bytes into the work area, and the image itself is placed at 0x60,
    // behind it.
    EXPECT_EQ(Le32At(code.data(), 24), 0x80020055u);
    s.flags = srm::kMonitorPoint;
    const SrmImage image = SrmMonitorPointImage(s);
    EXPECT_EQ(image.address, 0x80020060u);
    EXPECT_EQ(image.code.size(), 160u);
}

}  // namespace
