/*
 * Forwards state reads to one replaceable callback, clearing the result before each call.
 */
#include "memory/McuStateSource.h"

namespace {
McuStateReader s_reader = nullptr;
}

void SetMcuStateReader(McuStateReader reader) { s_reader = reader; }

uint32_t ReadMcuState(uint32_t* state)
{
    *state = 0;
    return s_reader != nullptr ? s_reader(state) : 0;
}
