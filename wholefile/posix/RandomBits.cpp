/*
 * Fills a 64-bit value from the kernel's random source, returning 0 or errno.
 */
#include <sys/random.h>

#include <cerrno>

#include "wholefile/TemporaryName.h"

namespace wholefile {

int RandomBits(uint64_t* bits)
{
    for (;;) {
        if (getrandom(bits, sizeof *bits, 0) == ssize_t(sizeof *bits)) {
            return 0;
        }
        // A signal may interrupt the wait for the kernel's pool to be seeded, so EINTR draws
        // again.
        if (errno != EINTR) {
            return errno;
        }
    }
}

}  // namespace wholefile
