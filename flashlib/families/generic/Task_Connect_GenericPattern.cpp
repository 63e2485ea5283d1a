/*
 * Builds the word sequence that brings a device into a boot mode. _GetModeEntryPattern picks a
 * helper by mode, device type and, for some types, interface type; the helper appends words to the
 * caller's array through Pattern and returns how many there are. The caller provides the room: the
 * longest sequence, PROTOCOL_GENERIC_ZANT over INTERFACE_SERIAL_ECHO, takes 34 words. A
 * combination without a sequence returns 0 and leaves the array untouched.
 */
#include <initializer_list>

#include "api/core/ApiConstants.h"
#include "families/generic/Task_Connect_Generic.h"

// Mode-entry words: a word with bits 11-13 set is a wait, any other word
// drives a signal (bit 14 the level, bits 0-3 the signal).

namespace {

class Pattern {
public:
    explicit Pattern(u16* words) : words_(words) {}
    Pattern& Add(std::initializer_list<u16> words)
    {
        // count_ carries over between calls, so chained calls append behind the words already
        // stored.
        for (u16 w : words) words_[count_++] = w;
        return *this;
    }
    Pattern& Repeat(u32 times, std::initializer_list<u16> words)
    {
        for (u32 i = 0; i < times; ++i) Add(words);
        return *this;
    }
    u32 Count() const { return count_; }

private:
    u16* words_;
    u32 count_ = 0;
};

// Signal 3 low, wait, high, wait. It starts low because the words before it leave the signal high,
// and it ends high, so a closing 0x0003 must follow the last repeat.
constexpr std::initializer_list<u16> PULSE = {0x0003, 0x1850, 0x4003, 0x1850};

u32 _GetPatternReleaseReset(u16* w)
{
    return Pattern(w).Add({0x4008, 0x2820, 0x0008, 0x3940}).Count();
}

u32 _GetPatternWISP(u32 mode, u16* w)
{
    const u16 level = mode == 0x11 ? 0x0007 : 0x4007;
    // Unlike in _GetPatternORV, signal 5 is driven low again once signal 8 has dropped and a wait
    // has passed.
    return Pattern(w).Add({0x4008, 0x4003, level, 0x4005, 0x3810, 0x0008, 0x3860, 0x0005, 0x3980}).Count();
}

u32 _GetPatternORV(u32 mode, u16* w)
{
    if (mode == 0x10) return Pattern(w).Add({0x4008, 0x0003, 0x4004, 0x2820, 0x0008, 0x3940}).Count();
    const u16 level = mode == 0x11 ? 0x0007 : 0x4007;
    return Pattern(w).Add({0x4008, 0x4003, 0x4005, level, 0x2820, 0x0008, 0x3940}).Count();
}

u32 _GetPatternZANT(u32 interfaceType, u16* w)
{
    Pattern p(w);
    switch (interfaceType) {
    // Signal 3 rises seven times, once in the leading words and once in each of the six pulses: 8
    // + 24 + 2 = 34 words.
    case INTERFACE_SERIAL_ECHO: return p.Add({0x4008, 0x4004, 0x0003, 0x2820, 0x0008, 0x2890, 0x4003, 0x1850})
                    .Repeat(6, PULSE).Add({0x0003, 0x2E40}).Count();
    case INTERFACE_SERIAL: return p.Add({0x4008, 0x0003, 0x4004, 0x2820, 0x0008, 0x2E40}).Count();
    case INTERFACE_SERIAL_SLOW: return p.Add({0x4008, 0x4004, 0x0003, 0x2820, 0x0008, 0x2890, 0x4003, 0x1850})
                    .Repeat(2, PULSE).Add({0x0003, 0x3940}).Count();
    default: return 0;
    }
}

u32 _GetPatternZANTGen2(u32 interfaceType, u16* w)
{
    Pattern p(w);
    switch (interfaceType) {
    case INTERFACE_SERIAL: return p.Add({0x4008, 0x0003, 0x4004, 0x2820, 0x0008, 0x2890, 0x4003, 0x1850})
                    .Repeat(2, PULSE).Add({0x0003, 0x3940}).Count();
    case INTERFACE_SERIAL_SLOW: return p.Add({0x4008, 0x0003, 0x4004, 0x2820, 0x0008, 0x2890, 0x3940}).Count();
    default: return 0;
    }
}

u32 _GetPatternZANTGen2B(u32 interfaceType, u16* w)
{
    // Only INTERFACE_SERIAL_SLOW differs from _GetPatternZANTGen2: signal 3 rises five times here
    // and not at all there.
    if (interfaceType != INTERFACE_SERIAL_SLOW) return _GetPatternZANTGen2(interfaceType, w);
    return Pattern(w).Add({0x4008, 0x0003, 0x4004, 0x2820, 0x0008, 0x2890, 0x4003, 0x1850})
        .Repeat(4, PULSE).Add({0x0003, 0x1850, 0x3940}).Count();
}

u32 _GetPatternHalcyra(u16* w)
{
    return Pattern(w).Add({0x4008, 0x4001, 0x2820, 0x0008, 0x3940}).Count();
}

u32 _GetPatternVoKR(u16* w)
{
    return Pattern(w).Add({0x4008, 0x400A, 0x2820, 0x0008, 0x3940}).Count();
}

u32 _GetPatternLYX(u16* w)
{
    return _GetPatternHalcyra(w);
}

u32 _GetPatternDrovU(u32 interfaceType, u16* w)
{
    Pattern p(w);
    switch (interfaceType) {
    // The leading words already end with signal 3 low, so the repeated group starts with a wait
    // instead of PULSE. Signal 3 still rises three times, as in _GetPatternZANTGen2 for
    // INTERFACE_SERIAL.
    case INTERFACE_SERIAL: return p.Add({0x4008, 0x0003, 0x2820, 0x0008, 0x2890, 0x4003, 0x1850, 0x0003})
                    .Repeat(2, {0x1850, 0x4003, 0x1850, 0x0003}).Add({0x3940}).Count();
    case INTERFACE_SERIAL_SLOW: return p.Add({0x4008, 0x0003, 0x2820, 0x0008, 0x2890, 0x3940}).Count();
    default: return 0;
    }
}

}  // namespace

u32 Task_Connect_Generic::_GetModeEntryPattern(u32 deviceType, u32 interfaceType, u32 mode, u16* words)
{
    // Tested before the device type, so mode 2 also works for a type the switch does not list.
    if (mode == 2) return _GetPatternReleaseReset(words);
    switch (deviceType) {
    case PROTOCOL_GENERIC_ORV:
        // Mode 0x10 has one sequence for every interface, INTERFACE_WISP included, so it is
        // settled before the interface is looked at.
        if (mode == 0x10) return _GetPatternORV(mode, words);
        if (mode != 1 && mode != 0x11) return 0;
        return interfaceType == INTERFACE_WISP ? _GetPatternWISP(mode, words) : _GetPatternORV(mode, words);
    case PROTOCOL_GENERIC_ZANT:
        if (mode == 1 || mode == 0x20) return _GetPatternZANT(interfaceType, words);
        if (mode == 0x21) return _GetPatternZANTGen2(interfaceType, words);
        if (mode == 0x22) return _GetPatternZANTGen2B(interfaceType, words);
        return 0;
    case PROTOCOL_GENERIC_HALCYRA: return mode == 1 ? _GetPatternHalcyra(words) : 0;
    case PROTOCOL_GENERIC_VOKR: return mode == 1 ? _GetPatternVoKR(words) : 0;
    case PROTOCOL_GENERIC_LYX: return mode == 1 ? _GetPatternLYX(words) : 0;
    case PROTOCOL_GENERIC_DROV: return mode == 1 ? _GetPatternDrovU(interfaceType, words) : 0;
    default: return 0;
    }
}
