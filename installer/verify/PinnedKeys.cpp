/*
 * Compares a key digest byte for byte with the two the build supplies, and accepts it when either
 * matches.
 */
#include "verify/PinnedKeys.h"

#include <cstring>
#include <initializer_list>

namespace {

// Generated from the build settings LIFT_PINNED_KEY_DIGEST_1 and _2.
#include "PinnedKeyDigests.inc"

}  // namespace

bool isPinnedKeyDigest(const BYTE* digest, DWORD size)
{
    // Comes first because memcmp below reads 32 bytes whatever the size says.
    if (size != kKeyDigestSize) {
        return false;
    }
    for (const BYTE* pinned : {kFirstPinnedKeyDigest, kSecondPinnedKeyDigest}) {
        if (std::memcmp(digest, pinned, kKeyDigestSize) == 0) {
            return true;
        }
    }
    return false;
}
