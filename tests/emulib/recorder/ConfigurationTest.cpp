/*
 * Table tests for three checks of recorder settings: CheckConfiguration,
 * ConfigurationArgumentsValid and CheckSamplingSources. Config builds the settings, and a
 * ConfigurationContext adds what the outcome also depends on, such as supply, a running target,
 * stored settings and capabilities. Each check is a plain call whose result is compared with a
 * code or a bool, so no state passes from one case to the next. In the codes, 0 means accepted.
 */
#include <gtest/gtest.h>

#include "recorder/Configuration.h"

using namespace recorder;

namespace {

// The second and third fields stay 0 in each configuration built here, so no case depends on them.
KtwQynConfiguration Config(uint32_t mode, uint32_t pinsA, uint32_t pinsB, uint32_t pinsC, uint32_t functions)
{
    return KtwQynConfiguration{mode, 0, 0, pinsA, pinsB, pinsC, functions};
}

}  // namespace

// Some inputs break two rules at once, and the expected code then fixes which check comes first.
// Group A pins 0x3 are a double assignment and also lack the capability: 0x40514 wins over
// 0x40533. Likewise 0x1000 | 0x80000 gives 0x40515, although 0x80000 alone gives 0x40533.
TEST(Configuration, ChecksInTheirOrder)
{
    struct Case {
        const char* name;
        KtwQynConfiguration next;
        ConfigurationContext context;
        uint32_t code;
    };
    ConfigurationContext supplied;
    supplied.supplyMode = 2;  // target and expansion interface supplied
    ConfigurationContext running = supplied;
    running.running = true;
    ConfigurationContext noSupply;
    ConfigurationContext interfaceOnly;
    interfaceOnly.supplyMode = 3;
    ConfigurationContext monitorPoints = supplied;
    monitorPoints.stored = Config(0, 0, 0, 0, 0x1000);
    monitorPoints.monitorPointSet = true;
    // With firstStore false the pins are already settled. Asking for none while 0x200 is stored is
    // accepted with code 0, not reported as a conflict.
    ConfigurationContext pinsFixed = supplied;
    pinsFixed.firstStore = false;
    pinsFixed.stored = Config(0, 0, 0, 0x200, 0);
    ConfigurationContext canCapable = supplied;
    canCapable.capabilities.c1 |= 0x1;

    // Group C is not limited to one bit: 0x780 sets four and is accepted, while 0x200 with 0x800
    // is refused.
    const Case cases[] = {
        {"accepted", Config(3, 0, 0, 0x780, 0x9800), supplied, 0},
        {"target runs", Config(0, 0, 0, 0, 0), running, 0x40000},
        {"two pins in group A", Config(0, 0x3, 0, 0, 0), supplied, 0x40514},
        {"group C used twice", Config(0, 0, 0, 0x200 | 0x800, 0), supplied, 0x40514},
        {"monitor points with trace stop", Config(0, 0, 0, 0, 0x1000 | 0x80000), supplied, 0x40515},
        {"exclusive function", Config(0, 0, 0, 0, 0x40000 | 0x2000), supplied, 0x40515},
        {"no capability for group A", Config(0, 0x1, 0, 0, 0), supplied, 0x40533},
        {"mode 4 not offered", Config(4, 0, 0, 0, 0), supplied, 0x40533},
        {"trace stop not offered", Config(0, 0, 0, 0, 0x80000), supplied, 0x40533},
        {"a capability mask allows group A", Config(0, 0x1, 0, 0, 0), canCapable, 0},
        {"current measurement without target supply", Config(0, 0, 0, 0, 0x8000), noSupply, 0x4052D},
        {"current measurement, interface-only supply", Config(0, 0, 0, 0, 0x8000), interfaceOnly, 0x4052D},
        {"pins without interface supply", Config(0, 0, 0, 0x200, 0), noSupply, 0x40530},
        {"monitor points dropped while set", Config(0, 0, 0, 0, 0), monitorPoints, 0x40516},
        {"monitor points kept", Config(1, 0, 0, 0, 0x1000), monitorPoints, 0},
        {"fixed pins, another assignment asked for", Config(0, 0, 0, 0, 0), pinsFixed, 0},
        {"fixed pins repeated", Config(2, 0, 0, 0x200, 0), pinsFixed, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckConfiguration(c.next, c.context), c.code) << c.name;
    }
}

// The accepted call uses the highest mode and the full mask of each group. Each refused call
// leaves one range by one step: mode 5, or a bit next to the mask, such as 0x40 just below 0x1F80.
// Only ranges count here: 0x7F in group A passes, though CheckConfiguration refuses even two pins
// there.
TEST(Configuration, ArgumentRanges)
{
    EXPECT_TRUE(ConfigurationArgumentsValid(Config(4, 0x7F, 0xF, 0x1F80, 0xFF800)));
    EXPECT_FALSE(ConfigurationArgumentsValid(Config(5, 0, 0, 0, 0)));
    EXPECT_FALSE(ConfigurationArgumentsValid(Config(0, 0x80, 0, 0, 0)));
    EXPECT_FALSE(ConfigurationArgumentsValid(Config(0, 0, 0x10, 0, 0)));
    EXPECT_FALSE(ConfigurationArgumentsValid(Config(0, 0, 0, 0x40, 0)));
    EXPECT_FALSE(ConfigurationArgumentsValid(Config(0, 0, 0, 0, 0x400)));
}

TEST(Configuration, SamplingSourcesNeedTheirFacilities)
{
    // Source 0x1 depends on function 0x8000 and source 0x10 on function 0x1000. Source 0x4 is
    // accepted with a group B pin, and 0x8 with nothing configured.
    EXPECT_EQ(CheckSamplingSources(0x1, Config(0, 0, 0, 0, 0)), 0x40531u);
    EXPECT_EQ(CheckSamplingSources(0x1, Config(0, 0, 0, 0, 0x8000)), 0u);
    EXPECT_EQ(CheckSamplingSources(0x2, Config(0, 0, 0, 0, 0)), 0x40531u);
    EXPECT_EQ(CheckSamplingSources(0x4, Config(0, 0, 0x1, 0, 0)), 0u);
    EXPECT_EQ(CheckSamplingSources(0x10, Config(0, 0, 0, 0, 0)), 0x40531u);
    EXPECT_EQ(CheckSamplingSources(0x10, Config(0, 0, 0, 0, 0x1000)), 0u);
    EXPECT_EQ(CheckSamplingSources(0x8, Config(0, 0, 0, 0, 0)), 0u);
}
