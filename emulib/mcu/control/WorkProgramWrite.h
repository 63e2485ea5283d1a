#pragma once

#include <cstdint>

// The work program the kept settings call for, written into its range of
// the work area (verify off); nothing is written when neither work-program
// function is on.
uint32_t WriteSrmWorkProgram();
