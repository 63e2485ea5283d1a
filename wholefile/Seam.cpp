#include "wholefile/Seam.h"

namespace wholefile {

namespace {

StepCall stepCall = nullptr;
void* stepContext = nullptr;

}  // namespace

void SetStepCall(StepCall call, void* context)
{
    stepCall = call;
    stepContext = context;
}

void Reach(Step step)
{
    if (stepCall != nullptr) {
        stepCall(step, stepContext);
    }
}

}  // namespace wholefile
