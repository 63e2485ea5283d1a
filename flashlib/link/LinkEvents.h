#pragma once

#include <string>

#include "api/core/Types.h"

// What a link tells whoever runs it: opening and closing the link as
// operations, and texts for the caller. The session fills it in.
class LinkEvents {
public:
    virtual ~LinkEvents() = default;

    virtual void LinkOperationBegin(u32 operation) = 0;
    virtual void LinkOperationEnd(u32 result) = 0;
    virtual void LinkMessage(u32 code, const std::string& text) = 0;
};
