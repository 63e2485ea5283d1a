// A program for the agent to start: it ends with the number given as its
// argument, or with 7 without one.
#include <cstdlib>

int main(int argc, char** argv)
{
    return argc > 1 ? std::atoi(argv[1]) : 7;
}
