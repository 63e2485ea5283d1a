// A program for the agent to start: it ends with the number given as its
// argument, or without one with the number it was built with (7 unless named).
// Built with MARK_RUN, it first leaves the file that the environment variable
// EXIT_CODE_HELPER_MARKER names, to show that it ran at all.
#include <cstdio>
#include <cstdlib>

#ifndef DEFAULT_EXIT_CODE
#define DEFAULT_EXIT_CODE 7
#endif

int main(int argc, char** argv)
{
#ifdef MARK_RUN
    if (const char* marker = std::getenv("EXIT_CODE_HELPER_MARKER")) {
        if (std::FILE* file = std::fopen(marker, "w"))
            std::fclose(file);
    }
#endif
    return argc > 1 ? std::atoi(argv[1]) : DEFAULT_EXIT_CODE;
}
