/*
 * Moves a device's lifecycle state to the one the image asks for, or compares the two. The write
 * task reads the current state, has TzLifecyclePath look up the chain of steps between the two
 * states, and sends the steps in order through a helper per kind of step. In check-only mode the
 * current state is still read and the chain still looked up, but the helpers answer without
 * changing the device. The write task carries failures by exception to a single exit, the verify
 * task by plain result codes.
 */
#include "families/trustzone/Task_State_TZ.h"

#include <algorithm>
#include <optional>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "families/trustzone/LifecycleCodes.h"
#include "families/trustzone/TzDevice.h"
#include "image/HexBuffer.h"
#include "image/OptBuffer.h"
#include "link/TemporaryTimeout.h"

namespace {

// Two minutes, set on the driver for the authenticated transition.
constexpr u32 AUTHENTICATION_TIMEOUT_MS = 120000;

// The all flag wins over the list, so an empty list with the flag set still selects the state.
bool Targets112(const std::vector<u32>& types, bool all)
{
    return all || std::find(types.begin(), types.end(), opttype::DLM_STATE) != types.end();
}

// The chain table of a device, none where the family changes no state on it.
template <class F>
std::optional<TzLifecyclePath::Group> GroupOf(u32 code)
{
    using TzLifecyclePath::Group;
    // Codes 42 and 44 follow the LYX5 chains, any other code of this family the LYX3 ones.
    if constexpr (std::is_same_v<F, TzFamilyLYXTZ>) {
        return code == TZ_CODE_42 || code == TZ_CODE_44 ? Group::LYX5 : Group::LYX3;
    } else if constexpr (std::is_same_v<F, TzFamilyLYXTZ_B>) {
        // Without a group the write task sends no step and still reports success.
        if (code != TZ_CODE_LYXTZ_B) return std::nullopt;
        return Group::LYX5;
    } else {
        return Group::LYX5;
    }
}

// The byte behind the pointer may be used only when the returned code is 0.
template <class F>
u32 ReadState(const FlashSession& session, u8* state)
{
    return F::Boot::GetDLMState(session.driver, state, TzTask::IsWideCode(session.device->protocolCode));
}

}  // namespace

template <class F>
u32 TzTask_WriteState<F>::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_WRITE, 0, false);
    session.events->AreaNotice(AREA_SELECT_OPTIONS);
    SetResult(0);
    ResultException r;
    try {
        if (!Targets112(optionTypes_, allOptions_)) r.Fail(qvlerr::NOT_SUPPORTED);
        // An image without the option is no error: the task succeeds without asking the device
        // anything.
        if (image_->GetOptionSize(opttype::DLM_STATE) != 0) {
            session.events->OptionNotice(opttype::DLM_STATE);
            u32 value = 0;
            r.Check(image_->GetOption(opttype::DLM_STATE, value));
            const std::optional<TzLifecyclePath::Group> group = GroupOf<F>(session.device->protocolCode);
            if (group) _RunTransitionLifeCycle(session, r, *group, static_cast<u8>(value));
        }
        r.Check(SetResult(0));
    } catch (const qvl_exception&) {
    }
    // Reached after success and after a caught failure alike, so the Begin above is matched by an
    // End carrying the final code.
    session.events->End(r.code);
    return r.code;
}

template <class F>
void TzTask_WriteState<F>::_RunTransitionLifeCycle(const FlashSession& session, ResultException& r,
                                                   TzLifecyclePath::Group group, u8 requested)
{
    using TzLifecyclePath::StepKind;
    u8 current = 0;
    r.Check(ReadState<F>(session, &current));
    // Leaving here keeps a device already in the requested state from being put through a step or
    // an authentication.
    if (current == requested) return;
    std::vector<TzLifecyclePath::Step> steps;
    // The whole chain is known before its first step is sent, so an impossible request fails with
    // the device untouched.
    if (!TzLifecyclePath::Find(group, current, requested, steps)) r.Fail(qvlerr::TRANSITION_NOT_ALLOWED);
    // Check stops at the first failing step, because later ones assume the state the earlier ones
    // reached. A check-only run thus ends with AUTHENTICATION_REQUIRED at the first step that
    // needs authentication, and passes if the chain has none.
    for (const TzLifecyclePath::Step& step : steps) {
        switch (step.kind) {
        case StepKind::TRANSITION: r.Check(_TryTransition(session, step.value)); break;
        case StepKind::AUTHENTICATED_TRANSITION: r.Check(_TryTransitionWithAuthentication(session, step.value)); break;
        case StepKind::RAISE_LEVEL: r.Check(_TryTransitAuthenticationLevel(session, step.value)); break;
        case StepKind::PROTECTION_LEVEL: r.Check(_TrySetProtectionLevel(session, step.value, false)); break;
        case StepKind::PROTECTION_LEVEL_CHECKED: r.Check(_TrySetProtectionLevel(session, step.value, true)); break;
        }
    }
}

template <class F>
u32 TzTask_WriteState<F>::_TryTransition(const FlashSession& session, u8 target)
{
    // Must stay ahead of the end-of-list request, so that a check does not cut off the tasks that
    // follow.
    if (checkOnly_) return SetResult(0);
    // After these states the device takes no further commands of the operation.
    if (target == DLM_LCK_BOOT || target == DLM_RMA_RET) session.events->RequestEndOfList();
    return F::Boot::SetDLMState(session.driver, target);
}

// The end of the list is requested for any target and before the outcome is known, so it also
// holds when the authentication fails. The timeout object has to live until the transit call
// returns.
template <class F>
u32 TzTask_WriteState<F>::_TryTransitionWithAuthentication(const FlashSession& session, u8 target)
{
    if (checkOnly_) return SetResult(qvlerr::AUTHENTICATION_REQUIRED);
    session.events->RequestEndOfList();
    TemporaryTimeout timeout(session.driver);
    const u32 result = timeout.Set(AUTHENTICATION_TIMEOUT_MS);
    if (result != 0) return result;
    return F::Utility::TransitStateWithAuthentication(session, target, authenticationMode_);
}

template <class F>
u32 TzTask_WriteState<F>::_TryTransitAuthenticationLevel(const FlashSession& session, u8 level)
{
    // Asked before the check-only test: a level that needs no raising passes a check, where one
    // that does reports AUTHENTICATION_REQUIRED.
    if (!F::Utility::RequireTransitAuthenticationLevel(session, level)) return SetResult(0);
    if (checkOnly_) return SetResult(qvlerr::AUTHENTICATION_REQUIRED);
    return F::Utility::TransitAuthenticationLevel(session, level);
}

template <class F>
u32 TzTask_WriteState<F>::_TrySetProtectionLevel(const FlashSession& session, u8 level, bool checkRootKey)
{
    if (checkOnly_) return SetResult(0);
    // The root key test is compiled for variant B alone; for the other families checkRootKey has
    // no effect.
    if constexpr (std::is_same_v<F, TzFamilyLYXTZ_B>) {
        if (checkRootKey && UtilityLYX_B::IsEmptyOemRootPublicKey(session)) {
            return SetResult(qvlerr::TRANSITION_NOT_ALLOWED, "OEM Root Public Key is not set.");
        }
    }
    return F::Boot::SetProtectionLevel(session.driver, level);
}

template <class F>
u32 TzTask_VerifyState<F>::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_VERIFY, 0, false);
    session.events->AreaNotice(AREA_SELECT_OPTIONS);
    u32 result = SetResult(0);
    if (!Targets112(optionTypes_, allOptions_)) {
        result = SetResult(qvlerr::NOT_SUPPORTED);
    } else if (image_->GetOptionSize(opttype::DLM_STATE) != 0) {
        session.events->OptionNotice(opttype::DLM_STATE);
        u8 state = 0;
        result = ReadState<F>(session, &state);
        // Compared only after a good read, so that a read error is not replaced by the result of
        // comparing a zero state.
        if (result == 0) result = image_->CompareOption(opttype::DLM_STATE, u32{state});
    }
    session.events->End(result);
    return result;
}

// The member definitions live in this source file, so a family used through the header's aliases
// has to be instantiated here or linking fails.
template class TzTask_WriteState<TzFamilyLYXTZ>;
template class TzTask_WriteState<TzFamilyLYXTZ_B>;
template class TzTask_WriteState<TzFamilyORVPZ>;
template class TzTask_VerifyState<TzFamilyLYXTZ>;
template class TzTask_VerifyState<TzFamilyLYXTZ_B>;
template class TzTask_VerifyState<TzFamilyORVPZ>;
