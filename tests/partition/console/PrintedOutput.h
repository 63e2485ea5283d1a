#pragma once

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

// Everything the console writes to standard output while the action runs.
inline std::string printed(const std::function<void()>& action)
{
    std::ostringstream captured;
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    action();
    std::cout.rdbuf(previous);
    return captured.str();
}
