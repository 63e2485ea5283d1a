// Must not build: the base sees no link header.
#include "link/ProtCommon.h"
