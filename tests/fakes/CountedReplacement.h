#pragma once

// Counts the system replacements that whole-file saves make while it
// lives, on Windows: a file written again must go through the replacement,
// which keeps its security descriptor and attributes, and never through a
// move, which drops them (Wine keeps neither, so only the call is seen).
#include <windows.h>

#include <string>
#include <vector>

#include "wholefile/Seam.h"

namespace test {

class CountedReplacement {
public:
    CountedReplacement() { wholefile::SetSystemCalls(&kCalls); }
    CountedReplacement(const CountedReplacement&) = delete;
    CountedReplacement& operator=(const CountedReplacement&) = delete;
    ~CountedReplacement()
    {
        wholefile::SetSystemCalls(nullptr);
        Replaced().clear();
    }
    // The names replaced, in order.
    static std::vector<std::wstring>& Replaced()
    {
        static std::vector<std::wstring> names;
        return names;
    }

private:
    static bool Replace(const wchar_t* replaced, const wchar_t* replacement)
    {
        Replaced().push_back(replaced);
        return ReplaceFileW(replaced, replacement, nullptr, 0, nullptr, nullptr) != 0;
    }
    static void Wait(uint32_t milliseconds) { Sleep(milliseconds); }
    static constexpr wholefile::SystemCalls kCalls{Replace, Wait};
};

}  // namespace test
