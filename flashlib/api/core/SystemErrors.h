#pragma once

// The platform's error numbers for the failures that portable code reports
// itself; they are passed to GetErrorNoMessage like the system's own.
extern const int kSystemErrorFileExists;
