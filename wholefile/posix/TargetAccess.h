#pragma once

#include <sys/stat.h>

namespace wholefile {

// A target as it was looked at: a descriptor opened only to look (O_PATH),
// the folder and name it was found at, and the path that reaches it.
struct Looked {
    int fd;
    int folder;
    const char* name;
    const char* path;
};

// Opens the looked-at file itself with these flags, through the path that
// reaches a descriptor's file (Linux's /proc). Where /proc is not mounted,
// the name is opened in its folder and kept only while it is still the file
// looked at (ESTALE when another took its place). -1 with errno on failure.
int Reopen(const Looked& target, int flags);

// 0 when the process may write the looked-at file, else the error.
int MayWrite(const Looked& target);

// What takes no right to the file itself (its access list, the write
// check) is asked of the descriptor, through /proc where the call takes
// only a path. Where /proc is not mounted it is asked by the target's path,
// and kept only while that path names the file looked at before and after
// the call (ESTALE when another took its place).

// Gives the new file fd what a write in place of the target would have
// kept: its owner and group where the process may set them, its permission
// bits without set-id bits, and its access list (kept is the target's
// state, looked at as target). A process that may not give the
// target's group gives its group bits to no other group: the file's own
// group gets what others have, in the list too. A target with no list
// beyond its mode gives the file the list its mode gives, so that none the
// folder's default list gave the file stays. 0 or the error that kept the
// list from being read or set; a file system without lists takes the mode
// alone.
int TakeTargetsAccess(int fd, const Looked& target, const struct stat& kept);

}  // namespace wholefile
