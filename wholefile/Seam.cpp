/*
 * Holds one process-wide callback with its context and one bit source, each kept until its setter
 * is called again.
 */
#include "wholefile/Seam.h"

namespace wholefile {

namespace {

StepCall stepCall = nullptr;
void* stepContext = nullptr;
// While this is null, DrawNameBits takes its bits from RandomBits.
NameBits nameBits = nullptr;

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

void SetNameBits(NameBits bits) { nameBits = bits; }

NameBits SeamNameBits() { return nameBits; }

}  // namespace wholefile
