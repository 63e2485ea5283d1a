#include "control/McuSfr.h"

#include "base/Variant.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "memory/MramClock.h"
#include "memory/SfrReg.h"

using namespace mcu;

namespace {

constexpr uint32_t kModeControl = 0x070193D4;
constexpr uint32_t kSystemControl = 0x07019006, kOlderSystemControl = 0x00080006;
constexpr uint32_t kSecurityAccess = 0x070193FA;
constexpr uint32_t kFixedByResetMode = 0x00100000;
constexpr QMXENM_MACCESS_SIZE kWord = 1;

uint32_t Read16(uint32_t address, uint16_t* value)
{
    uint32_t v = 0;
    if (uint32_t r = GetMcuSfrValue(address, kWord, &v)) {
        return r;
    }
    *value = uint16_t(v);
    return 0;
}

uint32_t Write16(uint32_t address, uint16_t value) { return SetMcuSfrValue(address, kWord, value); }

// The mode control and system control registers are on-chip-debug aliases,
// reached at the addresses the access level maps them to.
struct ModeRegisters {
    uint32_t modeControl = 0;
    uint32_t systemControl = 0;
};
uint32_t MapModeRegisters(ModeRegisters* m)
{
    if (uint32_t r = ChkAndPZRegAddr(kModeControl, &m->modeControl)) {
        return r;
    }
    return ChkAndPZRegAddr(kSystemControl, &m->systemControl);
}

// The system control register behind the opened security access register;
// the security register and the mode control are put back on every path.
uint32_t ReadSecured(const ModeRegisters& m, uint16_t* value)
{
    const uint32_t security = GetSecrityAccessRegAddr(kSecurityAccess);
    uint16_t saved = 0;
    if (uint32_t r = Read16(security, &saved)) {
        return r;
    }
    const uint16_t opened = uint16_t(((saved >> 8) | 0xA5) << 8 | ((saved & 0xFF) | 0x1B));
    if (uint32_t r = Write16(security, opened)) {
        return r;
    }
    uint32_t r = Write16(m.modeControl, 0x0000);
    if (r == 0) {
        r = Read16(m.systemControl, value);
    }
    const uint32_t back = Write16(m.modeControl, 0x0100);
    const uint32_t closed = Write16(security, uint16_t(0xA500 | (saved & 0xFF)));
    return r != 0 ? r : back != 0 ? back : closed;
}

// The older MCUs have neither mode control nor security access register: the
// state is the system control register's, unless the reset mode fixes it.
uint32_t OlderRomBusState(uint32_t caps0, uint32_t* state)
{
    if ((caps0 & kFixedByResetMode) != 0) {
        *state = RomBusStateOfResetMode(GetRmodeDataORV());
        return 0;
    }
    uint16_t system = 0;
    if (uint32_t r = Read16(kOlderSystemControl, &system)) {
        return r;
    }
    *state = system & 3;
    return 0;
}

// The mode control decides whether the reset mode fixes the state or the
// system control register (behind the security access at access level 2)
// holds it.
uint32_t RomBusState(uint32_t caps0, uint32_t* state)
{
    if ((caps0 & kFixedByResetMode) != 0) {
        *state = RomBusStateOfResetMode(GetRmodeDataORV());
        return 0;
    }
    ModeRegisters m;
    if (uint32_t r = MapModeRegisters(&m)) {
        return r;
    }
    uint16_t control = 0;
    if (uint32_t r = Read16(m.modeControl, &control)) {
        return r;
    }
    const bool modeBit = (control & 0x0100) != 0;
    if (!modeBit && GetALORV() != 2) {
        *state = RomBusStateOfResetMode(GetRmodeDataORV());
        return 0;
    }
    uint16_t system = 0;
    if (uint32_t r = GetALORV() == 2 && modeBit ? ReadSecured(m, &system) : Read16(m.systemControl, &system)) {
        return r;
    }
    *state = system & 3;
    return 0;
}

}  // namespace

uint32_t GetMcuRomExtBusStatInfo(uint32_t* romEnabled, uint32_t* busEnabled)
{
    const uint32_t caps0 = Le32(GetMcuInfoDataORV().data(), info::kCaps);
    uint32_t state = 0;
    if (uint32_t r = qmx::kFirstVersion ? OlderRomBusState(caps0, &state) : RomBusState(caps0, &state)) {
        return r;
    }
    *romEnabled = state & 1;
    *busEnabled = (state >> 1) & 1;
    return 0;
}

