#pragma once

#include "api/core/Result.h"
#include "api/core/Utility.h"

// A failure tied to a line of the file being read: the detail is
// "Line: <number>".
class qvl_fileline_exception : public qvl_exception {
public:
    qvl_fileline_exception(u32 code, u32 line)
        : qvl_exception(code, string_Format("Line: %d", static_cast<int>(line)))
    {
    }
};
