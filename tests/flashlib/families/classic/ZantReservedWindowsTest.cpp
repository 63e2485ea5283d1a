/*
 * Checks how reserved windows are derived from the facts of a device and how a checksum range is
 * cut around them. Both tests are tables: a row gives the inputs and the expected ranges, and a
 * failing row prints its label. Ranges are turned into pairs first, so the comparisons do not rely
 * on operators of Address itself.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "families/classic/ZantReservedWindows.h"

namespace {

using Span = std::pair<u32, u32>;

std::vector<Span> Spans(const std::vector<Address>& list)
{
    std::vector<Span> out;
    for (const Address& a : list) out.emplace_back(a.start, a.end);
    return out;
}

// An absent range stays std::nullopt, so a row can expect that nothing is left and compare it like
// any other.
std::optional<Span> SpanOf(const std::optional<Address>& a)
{
    if (!a) return std::nullopt;
    return Span{a->start, a->end};
}

constexpr Address DATA = {0x00100000, 0x00107FFF};
// Both ends are inclusive: 0xFF200000 to 0xFF2002BF is 0x2C0 bytes, so the first byte beside the
// window is 0xFF2002C0.
constexpr Address KPX_1 = {0xFF200000, 0xFF2002BF}, KPX_2 = {0xFF300000, 0xFF3002BF};

TEST(ZantReservedWindowsTest, WindowsOfTheSelectedKindsThatApplyToTheDevice)
{
    struct Case {
        const char* what;
        u32 kinds;
        ZantDeviceFacts facts;
        std::vector<Address> windows;
    };
    // The ICU window lies at the end of the data flash: 1024 bytes give 0x00107FFF - 0x400 + 1 =
    // 0x00107C00 as its start. An area larger than the flash is cut at the flash's first address.
    // The ICU window is expected before the KPX ones, as the comparison depends on order.
    const Case cases[] = {
        {"ICU mode, 1 KiB", ZANT_SPECIAL_ICU, {true, 1024, false, DATA}, {{0x00107C00, 0x00107FFF}}},
        {"ICU mode, 2 KiB", ZANT_SPECIAL_ICU, {true, 2048, false, DATA}, {{0x00107800, 0x00107FFF}}},
        {"ICU mode off", ZANT_SPECIAL_ICU, {false, 1024, false, DATA}, {}},
        {"no ICU area size", ZANT_SPECIAL_ICU, {true, 0, false, DATA}, {}},
        {"no data flash", ZANT_SPECIAL_ICU, {true, 1024, false, std::nullopt}, {}},
        {"ICU area larger than the data flash", ZANT_SPECIAL_ICU,
         {true, 2048, false, Address{0x00100000, 0x001003FF}}, {{0x00100000, 0x001003FF}}},
        {"KPX", ZANT_SPECIAL_KPX, {false, 0, true, DATA}, {KPX_1, KPX_2}},
        {"not KPX", ZANT_SPECIAL_KPX, {true, 1024, false, DATA}, {}},
        {"both kinds", ZANT_SPECIAL_ICU | ZANT_SPECIAL_KPX, {true, 1024, true, DATA},
         {{0x00107C00, 0x00107FFF}, KPX_1, KPX_2}},
        {"KPX kind only on an ICU device", ZANT_SPECIAL_KPX, {true, 1024, true, DATA}, {KPX_1, KPX_2}},
    };
    for (const Case& c : cases) EXPECT_EQ(Spans(ZantReservedWindows(c.kinds, c.facts)), Spans(c.windows)) << c.what;
}

TEST(ZantReservedWindowsTest, AChecksumIsTakenOnTheFirstRangeLeft)
{
    struct Case {
        const char* what;
        Address range;
        std::optional<Address> taken;
    };
    // Only the first piece left counts, even if a later one is larger: 0xFF1FF000 to 0xFF203FFF
    // gives 0xFF1FF000 to 0xFF1FFFFF, not the part from 0xFF2002C0 on.
    const Case cases[] = {
        {"no window touched", {0xFF204000, 0xFF207FFF}, Address{0xFF204000, 0xFF207FFF}},
        {"window at the start", {0xFF200000, 0xFF203FFF}, Address{0xFF2002C0, 0xFF203FFF}},
        {"window at the end", {0xFF2FF000, 0xFF300100}, Address{0xFF2FF000, 0xFF2FFFFF}},
        {"window in the middle", {0xFF1FF000, 0xFF203FFF}, Address{0xFF1FF000, 0xFF1FFFFF}},
        {"trimmed at both ends by two windows", {0xFF200100, 0xFF300100}, Address{0xFF2002C0, 0xFF2FFFFF}},
        {"wholly inside a window", {0xFF200100, 0xFF2001FF}, std::nullopt},
        {"exactly a window", KPX_2, std::nullopt},
        {"one byte beside a window", {0xFF2002C0, 0xFF2002C0}, Address{0xFF2002C0, 0xFF2002C0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpanOf(ZantChecksumRange(c.range, {KPX_1, KPX_2})), SpanOf(c.taken)) << c.what;
    }
}

}  // namespace
