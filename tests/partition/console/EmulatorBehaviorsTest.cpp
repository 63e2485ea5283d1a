/*
 * Checks how each kind of probe turns command-line text into the numbers, names and back-end
 * object used for a connection. One table runs every factory through the same questions, so the
 * differences between probes can be read off its rows. The remaining tests take the shared helpers
 * for voltage text and number parsing, and the probe names, to their edge cases.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "console/EmulatorBehaviors.h"
#include "core/JLINKTessaroTrustZone.h"
#include "core/QVLTrustZone.h"
#include "core/ThirdPartyTessaroTrustZone.h"

namespace {

using namespace TessaroElectronics::HALOConsole;
using namespace TessaroElectronics::TessaroTrustZoneDebug;

enum class BackEnd { QVL, JLINK, VENDOR };

// Finds the back end from the dynamic type of the object. If no cast matches, or the pointer is
// null, the expectation records a failure and VENDOR is still returned, because a function with a
// return value cannot use the ASSERT macros.
BackEnd backEndOf(ITessaroTrustZone* zone)
{
    if (dynamic_cast<QVLTrustZone*>(zone)) return BackEnd::QVL;
    if (dynamic_cast<JLINKTessaroTrustZone*>(zone)) return BackEnd::JLINK;
    EXPECT_NE(dynamic_cast<ThirdPartyTessaroTrustZone*>(zone), nullptr);
    return BackEnd::VENDOR;
}

TEST(EmulatorBehaviors, EachProbeKindHasItsBackEndNumbersAndTexts)
{
    // Each row owns its behaviour through a unique_ptr, so rows cannot be copied and the loop must
    // take them by reference.
    const struct {
        std::unique_ptr<IEmulatorBehavior> behavior;
        BackEnd backEnd;
        HALO_EMULATOR emulator;
        const char* display;
        int voltage;  // of the text "330"
        int rate;     // of the text "115200"
        bool tessaro;
        bool qvl;
    } rows[] = {
        {EmulatorBehaviors::getVeskaBehavior(), BackEnd::QVL, HALO_EMULATOR::VESKA, "Tessaro Veska emulator", 330,
         115200, true, true},
        {EmulatorBehaviors::getVeskaLiteBehavior(), BackEnd::QVL, HALO_EMULATOR::VESKA_LITE,
         "Tessaro Veska Lite emulator", 330, 115200, true, true},
        {EmulatorBehaviors::getComPortBehavior(), BackEnd::QVL, HALO_EMULATOR::COM_PORT, "COM port", 0, 115200, true,
         true},
        {EmulatorBehaviors::getJLinkBehavior(), BackEnd::JLINK, HALO_EMULATOR::JLINK, "Segger J-Link", 0, 0, false,
         false},
        {EmulatorBehaviors::getJLinkQvlBehavior(), BackEnd::QVL, HALO_EMULATOR::JLINK, "Segger J-Link (QVL library)",
         0, 0, false, true},
        {EmulatorBehaviors::getPartnerBehavior(), BackEnd::VENDOR, HALO_EMULATOR::THIRD_PARTY, "Third party emulator",
         330, 115200, false, false},
    };
    for (const auto& row : rows) {
        // The row is const but the object it points to is not, which lets the non-const interface
        // methods be called.
        IEmulatorBehavior& behavior = *row.behavior;
        SCOPED_TRACE(row.display);
        const auto zone = behavior.getHALOAPIObject("", HALO_LANGUAGE::ENGLISH);
        EXPECT_EQ(backEndOf(zone.get()), row.backEnd);
        EXPECT_EQ(behavior.getHaloEmuType(), row.emulator);
        EXPECT_EQ(behavior.getDisplayEmulatorType(), row.display);
        // The same text gives different numbers by probe: both J-Link rows ignore voltage and rate
        // and give 0, while the COM port drops only the voltage.
        EXPECT_EQ(behavior.getSupplyVoltage("330"), row.voltage);
        EXPECT_EQ(behavior.getBaudRate("115200"), row.rate);
        EXPECT_EQ(behavior.isTessaroEmulator(), row.tessaro);
        EXPECT_EQ(behavior.isUsingQvlLibrary(), row.qvl);
        // A voltage the behaviour computed is shown as the target's own supply when it is 0.
        const std::string shown = behavior.getDisplaySupplyVoltage(behavior.getSupplyVoltage("330"));
        EXPECT_EQ(shown, row.voltage ? "3.30" : "Using external power supply.");
    }
}

// Two digits of hundredths keep 305 from showing as 3.5; whole volts show one zero.
TEST(EmulatorBehaviors, SupplyVoltageKeepsTwoDigitsOfHundredths)
{
    // Voltages are in hundredths of a volt. 5 gives "0.05", so the whole part is written even when
    // it is zero, and -305 gives "-3.05" with the sign once, not repeated on the remainder.
    const struct {
        int voltage;
        const char* shown;
    } rows[] = {{0, "Using external power supply."}, {330, "3.30"}, {305, "3.05"}, {500, "5.0"},
                {180, "1.80"},                      {5, "0.05"},   {1200, "12.0"}, {-305, "-3.05"}};
    for (const auto& row : rows) EXPECT_EQ(EmulatorBehaviors::formatSupplyVoltage(row.voltage), row.shown);
    // The J-Link behaviour ignores the number it is given, so even 330 shows the external supply
    // text.
    EXPECT_EQ(EmulatorBehaviors::getJLinkBehavior()->getDisplaySupplyVoltage(330), "Using external power supply.");
}

TEST(EmulatorBehaviors, NumbersFromTheCommandLine)
{
    // Empty text means 0 and does not throw. Otherwise leading blanks are skipped and reading
    // stops at the first non-digit, so "42v" is 42, while "v42" has no leading number and throws.
    EXPECT_EQ(EmulatorBehaviors::numberFromText(""), 0);
    EXPECT_EQ(EmulatorBehaviors::numberFromText(" 42"), 42);
    EXPECT_EQ(EmulatorBehaviors::numberFromText("42v"), 42);
    EXPECT_THROW(EmulatorBehaviors::numberFromText("v42"), std::invalid_argument);
    // 4294967296 is 2 to the power 32. The next check uses 2147483648, one above the largest
    // 32-bit int, and shows that the exception passes through getSupplyVoltage to the caller.
    EXPECT_THROW(EmulatorBehaviors::numberFromText("4294967296"), std::out_of_range);
    EXPECT_THROW(EmulatorBehaviors::getVeskaBehavior()->getSupplyVoltage("2147483648"), std::out_of_range);
}

TEST(EmulatorBehaviors, ProbeNamesAsShown)
{
    // J-Link and partner serials are shown in upper case. A COM port name keeps its case, since
    // device paths such as /dev/ttyUSB0 are case-sensitive, and it has its own text for an empty
    // name.
    EXPECT_EQ(EmulatorBehaviors::getJLinkBehavior()->getDisplayEmulatorSerial("abc12f"), "ABC12F");
    EXPECT_EQ(EmulatorBehaviors::getVeskaBehavior()->getDisplayEmulatorSerial(""), "Auto");
    EXPECT_EQ(EmulatorBehaviors::getPartnerBehavior()->getDisplayEmulatorSerial("x-1"), "X-1");
    EXPECT_EQ(EmulatorBehaviors::getComPortBehavior()->getDisplayEmulatorSerial("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(EmulatorBehaviors::getComPortBehavior()->getDisplayEmulatorSerial(""), "COM port not selected");
}

}  // namespace
