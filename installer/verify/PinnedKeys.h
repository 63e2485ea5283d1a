#pragma once

// The publisher's signing keys, known by the SHA-256 digests of their
// DER-encoded SubjectPublicKeyInfo; the build supplies them.
#include <windows.h>

constexpr DWORD kKeyDigestSize = 32;

// Whether a computed key digest is one of the publisher's: only a whole
// SHA-256 digest counts, compared with the first pinned digest, then the second.
bool isPinnedKeyDigest(const BYTE* digest, DWORD size);
