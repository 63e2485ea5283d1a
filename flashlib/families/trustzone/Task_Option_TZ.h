#pragma once

#include <vector>

#include "api/AbstractTask.h"
#include "api/core/ApiConstants.h"
#include "api/core/Types.h"
#include "families/trustzone/TzTaskSupport.h"

class HexBuffer;

// What the option tasks of the three families share: the selection of the
// settings to handle, the begin and end reports of the option area, and the
// carrying of the first failure out of the sections. A task that handled no
// section fails with "This function is not supported.".
class TzOptionTask : public AbstractTask {
public:
    // How the write and verify tasks treat the settings.
    enum Mode : u32 {
        MODE_ALL = 0,                   // every applicable setting
        MODE_CHECK = 1,                 // write: sizes checked, nothing sent; verify: explicit request
        MODE_AFTER_SECURE_FACTORY = 2,  // no AL1 flag, no CPU flags
        MODE_BEFORE_SECURE_FACTORY = 3  // of the security flags only AL1
    };

    u32 Run(const FlashSession& session) final;

protected:
    TzOptionTask(u32 operation, std::vector<u32> optionTypes, bool allOptions, u32 mode)
        : optionTypes_(std::move(optionTypes)), allOptions_(allOptions), mode_(mode), operation_(operation)
    {
    }
    virtual void _RunInternal(const FlashSession& session, ResultException& r) = 0;

    bool Targets(u32 type) const;
    // True when the section of `type` is targeted and allowed; it then counts as handled.
    bool Applies(u32 type, bool allowed);
    void MarkHandled() { handled_ = true; }

    std::vector<u32> optionTypes_;
    bool allOptions_;
    u32 mode_;

private:
    u32 operation_;
    bool handled_ = false;
};

#define TZ_OPTION_TASK(NAME, IMAGE, OPERATION)                                                    \
    class NAME : public TzOptionTask {                                                            \
    public:                                                                                       \
        NAME(IMAGE& image, std::vector<u32> optionTypes, bool allOptions, u32 mode = MODE_ALL)    \
            : TzOptionTask(OPERATION, std::move(optionTypes), allOptions, mode), image_(&image)   \
        {                                                                                         \
        }                                                                                         \
                                                                                                  \
    private:                                                                                      \
        void _RunInternal(const FlashSession& session, ResultException& r) override;              \
        IMAGE* image_;                                                                            \
    };

TZ_OPTION_TASK(Task_WriteOption_LYXTZ, const HexBuffer, EVENT_OP_WRITE)
TZ_OPTION_TASK(Task_WriteOption_LYXTZ_B, const HexBuffer, EVENT_OP_WRITE)
TZ_OPTION_TASK(Task_WriteOption_ORVPZ, const HexBuffer, EVENT_OP_WRITE)
TZ_OPTION_TASK(Task_VerifyOption_LYXTZ, const HexBuffer, EVENT_OP_VERIFY)
TZ_OPTION_TASK(Task_VerifyOption_LYXTZ_B, const HexBuffer, EVENT_OP_VERIFY)
TZ_OPTION_TASK(Task_VerifyOption_ORVPZ, const HexBuffer, EVENT_OP_VERIFY)
TZ_OPTION_TASK(Task_ReadOption_LYXTZ, HexBuffer, EVENT_OP_READ)
TZ_OPTION_TASK(Task_ReadOption_LYXTZ_B, HexBuffer, EVENT_OP_READ)
TZ_OPTION_TASK(Task_ReadOption_ORVPZ, HexBuffer, EVENT_OP_READ)

#undef TZ_OPTION_TASK
