// Must not build: the memory engine sees no event or trace header.
#include "debug/OcdReg.h"
