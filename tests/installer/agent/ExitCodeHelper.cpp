// A program for the agent to start: it ends with the number given as its
// argument, or without one with the number it was built with (7 unless named).
#include <cstdlib>

#ifndef DEFAULT_EXIT_CODE
#define DEFAULT_EXIT_CODE 7
#endif

int main(int argc, char** argv)
{
    return argc > 1 ? std::atoi(argv[1]) : DEFAULT_EXIT_CODE;
}
