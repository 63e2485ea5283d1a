#pragma once

#include "api/core/Types.h"

struct ResultTextEntry {
    u32 code;
    char japanese[256];
    char english[256];
};

// The constant table of every result code with its two texts.
extern const ResultTextEntry s_errorstrings[86];
