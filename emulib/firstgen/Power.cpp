#include <cmath>

#include "base/QmxResult.h"
#include "base/FirstGenServices.h"
#include "link/CmdWords.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "link/Session.h"

namespace {

bool OlderEmulator(uint16_t type) { return type >= emu::kNoxa && type <= emu::kQub; }

// The converters of the older emulators give 10 bits at the top of the word.
float TenBitReading(uint16_t raw) { return float((raw >> 6) & 0x3FF); }

// Whole volts and whole hundredths, each truncated, in single precision as
// the readings are: 3.2999999 gives 3.29, 3.0486 gives 3.04.
float CutToHundredths(float volts)
{
    const float whole = std::trunc(volts);
    const float hundredths = std::trunc((volts - whole) * 100.0f);
    return whole + hundredths / 100.0f;
}

float TwelveBit(uint16_t raw) { return float(raw) / 4096.0f * 3.3f * 2.0f; }

}  // namespace

namespace firstgen {

float ConvVbusVal(uint16_t raw, uint16_t type)
{
    if (OlderEmulator(type)) {
        return CutToHundredths(TenBitReading(raw) / 1024.0f * 3.3f * 80.0f / 47.0f);
    }
    return emu::IsVeskaKind(type) ? TwelveBit(raw) : 0.0f;
}

float ConvUvccVal(uint16_t raw, uint16_t type)
{
    if (OlderEmulator(type)) {
        return CutToHundredths(TenBitReading(raw) / 1024.0f * 3.3f * 2.0f);
    }
    return emu::IsVeskaKind(type) ? TwelveBit(raw) : 0.0f;
}

// The older emulators take the power command only at their emulation level,
// so a boot-level emulator is switched there and back around it.
uint32_t DO_EXPWR(uint8_t enable, uint8_t value)
{
    QMXDurra_EINF_DATA info{};
    getEinfData(&info);
    return RunOperation([&]() -> uint32_t {
        if (!OlderEmulator(info.emuType)) {
            return ProtCommand(cmd::EXPWR, {{enable, 1}, {value, 1}});
        }
        const bool switched = GetLevelEML() == 0;
        if (switched) {
            if (uint32_t r = ProtCommand(cmd::DurraTRANS, {{1, 1}})) {
                return r;
            }
        }
        const uint32_t power = ProtCommand(cmd::EXPWR_EML, {{enable, 1}, {value, 1}});
        const uint32_t back = switched ? ProtCommand(cmd::DurraTRANS_EML, {{0, 1}}) : qmx::kOk;
        return power != 0 ? power : back;
    });
}

}  // namespace firstgen
