/*
 * Exports for the facility switch, its capability words and its configuration. They pass through
 * KtwFrame under kWithoutSwitch instead of kAllGates, because the call that turns the switch on
 * cannot itself depend on it. Setters go to workers, while getters copy straight out of Facility()
 * and rely on the pointer check.
 */
#include "recorder/CallFrame.h"
#include "recorder/KtwQyn.h"

using namespace recorder;

extern "C" uint32_t KTWQYN_SetQynSwitch(uint8_t value)
{
    return KtwFrame(
        kWithoutSwitch, [&] { return value <= 1; }, [&] { return SetSwitchWorker(value); });
}

extern "C" uint32_t KTWQYN_GetQynSwitch(uint8_t* value)
{
    return KtwFrame(
        kWithoutSwitch, [&] { return value != nullptr; },
        [&] {
            *value = Facility().facilitySwitch;
            return ktw::kOk;
        });
}

extern "C" uint32_t KTWQYN_GetQynFunction(uint32_t* c1, uint32_t* c2, uint32_t* c3, uint32_t* c4)
{
    return KtwFrame(
        kWithoutSwitch, [&] { return c1 != nullptr && c2 != nullptr && c3 != nullptr && c4 != nullptr; },
        [&] {
            const Capabilities& caps = Facility().capabilities;
            *c1 = caps.c1;
            *c2 = caps.c2;
            *c3 = caps.c3;
            *c4 = caps.c4;
            return ktw::kOk;
        });
}

extern "C" uint32_t KTWQYN_SetQynConfiguration(const KtwQynConfiguration* configuration)
{
    return KtwFrame(
        kWithoutSwitch,
        [&] { return configuration != nullptr && ConfigurationArgumentsValid(*configuration); },
        [&] { return SetConfigurationWorker(*configuration); });
}

extern "C" uint32_t KTWQYN_GetQynConfiguration(KtwQynConfiguration* configuration)
{
    // The whole struct is copied out, so the host's copy does not follow later configuration
    // changes and must be read again.
    return KtwFrame(
        kWithoutSwitch, [&] { return configuration != nullptr; },
        [&] {
            *configuration = Facility().configuration;
            return ktw::kOk;
        });
}
