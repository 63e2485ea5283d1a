#pragma once

#include <sys/stat.h>

namespace wholefile {

// The path through which a descriptor, also one opened only to look
// (O_PATH), reaches the file it was opened on (Linux's /proc): the calls
// that take no descriptor act on that file and no other.
struct DescriptorPath {
    explicit DescriptorPath(int fd);
    char text[32];
};

// Gives the new file fd what a write in place of the target would have
// kept: its owner and group where the process may set them, its permission
// bits without set-id bits, and its access list (kept is the target's
// state, target a descriptor of it). A process that may not give the
// target's group gives its group bits to no other group: the file's own
// group gets what others have, in the list too. A target with no list
// beyond its mode gives the file the list its mode gives, so that none the
// folder's default list gave the file stays. 0 or the error that kept the
// list from being read or set; a file system without lists takes the mode
// alone.
int TakeTargetsAccess(int fd, int target, const struct stat& kept);

}  // namespace wholefile
