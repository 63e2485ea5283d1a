#pragma once

#include <vector>

#include "api/AbstractTask.h"
#include "api/core/Types.h"
#include "families/trustzone/TzFamily.h"
#include "families/trustzone/TzLifecyclePath.h"
#include "families/trustzone/TzTaskSupport.h"

class HexBuffer;

// Brings the device's lifecycle state to the one option 112 of the image asks
// for, along the family's chain of steps. A failed step leaves the device in
// the state the steps before it reached.
template <class F>
class TzTask_WriteState : public AbstractTask {
public:
    TzTask_WriteState(const HexBuffer& image, std::vector<u32> optionTypes, bool allOptions, bool checkOnly,
                      u8 authenticationMode)
        : image_(&image),
          optionTypes_(std::move(optionTypes)),
          allOptions_(allOptions),
          checkOnly_(checkOnly),
          authenticationMode_(authenticationMode)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    void _RunTransitionLifeCycle(const FlashSession& session, ResultException& r, TzLifecyclePath::Group group,
                                 u8 requested);
    u32 _TryTransition(const FlashSession& session, u8 target);
    u32 _TryTransitionWithAuthentication(const FlashSession& session, u8 target);
    u32 _TryTransitAuthenticationLevel(const FlashSession& session, u8 level);
    u32 _TrySetProtectionLevel(const FlashSession& session, u8 level, bool checkRootKey);

    const HexBuffer* image_;
    std::vector<u32> optionTypes_;
    bool allOptions_;
    bool checkOnly_;
    u8 authenticationMode_;
};

// Compares the device's lifecycle state with option 112 of the image.
template <class F>
class TzTask_VerifyState : public AbstractTask {
public:
    TzTask_VerifyState(const HexBuffer& image, std::vector<u32> optionTypes, bool allOptions)
        : image_(&image), optionTypes_(std::move(optionTypes)), allOptions_(allOptions)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    const HexBuffer* image_;
    std::vector<u32> optionTypes_;
    bool allOptions_;
};

using Task_WriteState_LYXTZ = TzTask_WriteState<TzFamilyLYXTZ>;
using Task_WriteState_LYXTZ_B = TzTask_WriteState<TzFamilyLYXTZ_B>;
using Task_WriteState_ORVPZ = TzTask_WriteState<TzFamilyORVPZ>;
using Task_VerifyState_LYXTZ = TzTask_VerifyState<TzFamilyLYXTZ>;
using Task_VerifyState_LYXTZ_B = TzTask_VerifyState<TzFamilyLYXTZ_B>;
using Task_VerifyState_ORVPZ = TzTask_VerifyState<TzFamilyORVPZ>;
