#include <vector>

#include "emulib/firstgen/FirstGenFixture.h"

namespace {

// The Qub has no external-flash writer: the definitions export accepts
// anything there and keeps nothing, while the other older emulators check
// every defined flash.
TEST_F(FirstGenSession, OnlyTheQubIgnoresExternalFlashDefinitions)
{
    struct Case {
        uint8_t emulator;
        uint32_t result;
    };
    for (const Case& c : {Case{1, 0x01000000}, Case{2, 0x01000000}, Case{3, 0}}) {
        SCOPED_TRACE(int(c.emulator));
        Start(c.emulator);
        // A flash of one sector and nothing else defined is no valid record.
        std::vector<st_extf_info> records(QMX_EXTF_COUNT);
        records[0].sectorCount = 1;
        EXPECT_EQ(host.SetEXTF(records.data()), c.result);
        EXPECT_EQ(host.SetEXTF(nullptr), 0x01000000u);
    }
}

}  // namespace
