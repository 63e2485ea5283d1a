/*
 * Frames an option task: Run brackets _RunInternal with begin and end events and returns its
 * outcome as a code, while Applies picks the options to handle.
 */
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "families/trustzone/Task_Option_TZ.h"

bool TzOptionTask::Targets(u32 type) const
{
    if (allOptions_) return true;
    for (u32 t : optionTypes_)
        if (t == type) return true;
    return false;
}

bool TzOptionTask::Applies(u32 type, bool allowed)
{
    if (!allowed || !Targets(type)) return false;
    // Records that the run found work; if no option is accepted, Run ends in NOT_SUPPORTED.
    handled_ = true;
    return true;
}

u32 TzOptionTask::Run(const FlashSession& session)
{
    session.events->Begin(operation_, 0, false);
    session.events->AreaNotice(AREA_SELECT_OPTIONS);
    handled_ = false;
    SetResult(0);
    ResultException r;
    try {
        _RunInternal(session, r);
        if (!handled_) r.Fail(qvlerr::NOT_SUPPORTED);
        SetResult(0);
    } catch (const qvl_exception&) {
    }
    session.events->End(r.code);
    return r.code;
}
