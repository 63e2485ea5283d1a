/*
 * Implements the probe policies behind IEmulatorBehavior, together with the helpers they share. A
 * factory hands out a policy object; its getHALOAPIObject then creates the matching core back end,
 * and its other methods turn command-line text into numbers and values into display text. J-Link
 * and partner probes each have their own core factory, while the Tessaro tools and the J-Link
 * library variant share the QVL one. The policies hold no state, so their methods can be called in
 * any order.
 */
#include "console/EmulatorBehaviors.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "console/ConsoleMessages.h"
#include "core/JLINKTessaroTrustZone.h"
#include "core/QVLTrustZone.h"
#include "core/ThirdPartyTessaroTrustZone.h"

namespace TessaroElectronics::HALOConsole {

using namespace TessaroTrustZoneDebug;

namespace EmulatorBehaviors {

// The empty case is tested first because std::stoi throws std::invalid_argument for it. std::stoi
// skips leading white space and stops at the first character that is no digit, so "330x" gives
// 330, while "x330" throws.
int numberFromText(const std::string& text) { return text.empty() ? 0 : std::stoi(text); }

std::string formatSupplyVoltage(int supplyVoltage)
{
    // Zero leaves before the arithmetic, which would otherwise show it as "0.0".
    if (supplyVoltage == 0) return USING_EXTERNAL_POWER;
    // Whole volts show one zero (500 is 5.0); other hundredths two digits,
    // so that 305 is 3.05 V, never 3.5.
    const std::int64_t hundredths = std::llabs(static_cast<std::int64_t>(supplyVoltage));
    // The value was widened to 64 bits before its sign was dropped, so even the lowest int has a
    // positive counterpart. The remainder is therefore 0 to 99.
    const std::int64_t fraction = hundredths % 100;
    // The sign comes from the argument, since hundredths has lost it: -305 joins "-", "3", ".0"
    // and "5" to "-3.05", and -50 gives "-0.50". A fraction of 1 to 9 needs the extra zero; 0 does
    // not, so 500 gives "5.0".
    return (supplyVoltage < 0 ? "-" : "") + std::to_string(hundredths / 100) +
           (fraction > 0 && fraction < 10 ? ".0" : ".") + std::to_string(fraction);
}

std::string upperCaseSerial(const std::string& emulatorName)
{
    // An empty name means that no probe was named, so a text is shown in place of a serial number.
    if (emulatorName.empty()) return EMU_AUTO_SELECTION;
    std::string upper = emulatorName;
    // std::toupper is defined only for EOF and values that fit unsigned char. Without the cast, a
    // byte above 127 could arrive as a negative number where char is signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Each factory call makes a new object that the caller owns through the interface pointer; the
// interface's virtual destructor lets it be deleted that way.
std::unique_ptr<IEmulatorBehavior> getVeskaBehavior() { return std::make_unique<VeskaEmulatorBehavior>(); }
std::unique_ptr<IEmulatorBehavior> getVeskaLiteBehavior() { return std::make_unique<VeskaLiteEmulatorBehavior>(); }
std::unique_ptr<IEmulatorBehavior> getJLinkBehavior() { return std::make_unique<JLinkEmulatorBehavior>(); }
std::unique_ptr<IEmulatorBehavior> getJLinkQvlBehavior() { return std::make_unique<JLinkQvlEmulatorBehavior>(); }
std::unique_ptr<IEmulatorBehavior> getComPortBehavior() { return std::make_unique<ComPortEmulatorBehavior>(); }
std::unique_ptr<IEmulatorBehavior> getPartnerBehavior() { return std::make_unique<PartnerEmulatorBehavior>(); }

}  // namespace EmulatorBehaviors

// The core factories take the default form when path, language and base
// directory are all empty or English; the console never names a base directory.

std::unique_ptr<ITessaroTrustZone> JLinkEmulatorBehavior::getHALOAPIObject(const std::string& libraryPath,
                                                                            HALO_LANGUAGE language)
{
    // The wrapping makes the caller the owner of the core object. The QVL factory's result
    // converts to the return type without it.
    return std::unique_ptr<ITessaroTrustZone>(createJLinkTrustZoneObject(libraryPath, language, ""));
}

// JLinkQvlEmulatorBehavior inherits this value, so the emulator type alone does not tell the two
// J-Link routes apart; isUsingQvlLibrary and the displayed type do.
HALO_EMULATOR JLinkEmulatorBehavior::getHaloEmuType() { return HALO_EMULATOR::JLINK; }
std::string JLinkEmulatorBehavior::getDisplayEmulatorType() { return JLINK_EMU_VALUE; }

std::string JLinkEmulatorBehavior::getDisplayEmulatorSerial(const std::string& emulatorName)
{
    return EmulatorBehaviors::upperCaseSerial(emulatorName);
}

// The argument is ignored, in step with getSupplyVoltage, which gives 0 for this probe whatever
// the text says.
std::string JLinkEmulatorBehavior::getDisplaySupplyVoltage(int) { return USING_EXTERNAL_POWER; }

std::unique_ptr<ITessaroTrustZone> JLinkQvlEmulatorBehavior::getHALOAPIObject(const std::string& libraryPath,
                                                                               HALO_LANGUAGE language)
{
    // Only the back end, the displayed type and the library flag differ from the plain J-Link;
    // serial number, voltage and baud rate handling are inherited.
    return createQVLTrustZoneObject(libraryPath, language, "");
}

std::string JLinkQvlEmulatorBehavior::getDisplayEmulatorType() { return JLINK_QVLLIB_EMU_VALUE; }

std::unique_ptr<ITessaroTrustZone> TessaroEmulatorBehavior::getHALOAPIObject(const std::string& libraryPath,
                                                                              HALO_LANGUAGE language)
{
    return createQVLTrustZoneObject(libraryPath, language, "");
}

// The serial port overrides this one with a fixed 0 but inherits getBaudRate, so its rate still
// comes from the command line.
int TessaroEmulatorBehavior::getSupplyVoltage(const std::string& text) { return EmulatorBehaviors::numberFromText(text); }
int TessaroEmulatorBehavior::getBaudRate(const std::string& text) { return EmulatorBehaviors::numberFromText(text); }

std::string TessaroEmulatorBehavior::getDisplayEmulatorSerial(const std::string& emulatorName)
{
    return EmulatorBehaviors::upperCaseSerial(emulatorName);
}

std::string TessaroEmulatorBehavior::getDisplaySupplyVoltage(int supplyVoltage)
{
    // For a serial port the voltage from getSupplyVoltage is 0, which comes out here as the
    // external power text.
    return EmulatorBehaviors::formatSupplyVoltage(supplyVoltage);
}

HALO_EMULATOR VeskaEmulatorBehavior::getHaloEmuType() { return HALO_EMULATOR::VESKA; }
std::string VeskaEmulatorBehavior::getDisplayEmulatorType() { return VESKA_EMU_VALUE; }
HALO_EMULATOR VeskaLiteEmulatorBehavior::getHaloEmuType() { return HALO_EMULATOR::VESKA_LITE; }
std::string VeskaLiteEmulatorBehavior::getDisplayEmulatorType() { return VESKALITE_EMU_VALUE; }
HALO_EMULATOR ComPortEmulatorBehavior::getHaloEmuType() { return HALO_EMULATOR::COM_PORT; }
std::string ComPortEmulatorBehavior::getDisplayEmulatorType() { return COMPORT_EMU_VALUE; }

std::string ComPortEmulatorBehavior::getDisplayEmulatorSerial(const std::string& emulatorName)
{
    // A port name is shown exactly as given, without the upper-casing that the other probes apply
    // to their serial numbers.
    return emulatorName.empty() ? std::string{COMPORT_NOT_SELECTED} : emulatorName;
}

std::unique_ptr<ITessaroTrustZone> PartnerEmulatorBehavior::getHALOAPIObject(const std::string& libraryPath,
                                                                              HALO_LANGUAGE language)
{
    return std::unique_ptr<ITessaroTrustZone>(createThirdPartyTrustZoneObject(libraryPath, language, ""));
}

// This class derives straight from the interface, not from TessaroEmulatorBehavior, so it forwards
// to the shared helpers itself. A change in a helper reaches both classes; a change in one class's
// method does not reach the other.
int PartnerEmulatorBehavior::getSupplyVoltage(const std::string& text) { return EmulatorBehaviors::numberFromText(text); }
int PartnerEmulatorBehavior::getBaudRate(const std::string& text) { return EmulatorBehaviors::numberFromText(text); }
HALO_EMULATOR PartnerEmulatorBehavior::getHaloEmuType() { return HALO_EMULATOR::THIRD_PARTY; }
std::string PartnerEmulatorBehavior::getDisplayEmulatorType() { return THIRD_PARTY_EMU_VALUE; }

std::string PartnerEmulatorBehavior::getDisplayEmulatorSerial(const std::string& emulatorName)
{
    return EmulatorBehaviors::upperCaseSerial(emulatorName);
}

std::string PartnerEmulatorBehavior::getDisplaySupplyVoltage(int supplyVoltage)
{
    return EmulatorBehaviors::formatSupplyVoltage(supplyVoltage);
}

}  // namespace TessaroElectronics::HALOConsole
