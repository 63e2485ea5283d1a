#pragma once

#include <sys/types.h>

// The temporaries of the saves under way, where a signal handler finds
// them (RemoveUnfinishedTemporaries).
namespace wholefile {

// Holds the temporary name in folder, the file of that device and inode:
// its place, or -1 where every place is taken (the save goes on, but a
// signal would leave that temporary).
int HoldUnfinished(int folder, const char* name, dev_t device, ino_t inode);
// Lets go of a place; -1 is none.
void ReleaseUnfinished(int place);

}  // namespace wholefile
