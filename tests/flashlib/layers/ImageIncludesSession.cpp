// Must not build: images sit below the session core.
#include "api/Flash.h"
