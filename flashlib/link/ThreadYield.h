#pragma once

// Gives the processor to another thread once; used by polls that have nothing to wait on.
void YieldThread();
