#pragma once

#include <string>

// Whether both paths name the same existing file (through links too).
bool IsSameFile(const std::string& a, const std::string& b);
