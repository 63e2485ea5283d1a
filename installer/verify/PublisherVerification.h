#pragma once

// Whom the installer helpers trust: files signed by the expected publisher,
// files with any valid signature, and the user's word for an installer that
// failed the publisher check.
#include <string>

#include <windows.h>

// 1 when the file's signature verifies and one of its signatures was made
// with a certificate whose public key has one of the pinned digests, else 0.
int verifyFileSignature(const std::wstring& path);

// 1 when the signature with the index verifies and its signer's public-key
// digest is one of the pinned digests, else 0.
int checkSignerKeyPin(const std::wstring& path, DWORD signatureIndex);

// 1 when the file's signature verifies, else 0.
int verifyFileAuthenticode(const std::wstring& path);

// Whether the user chose to go on with an installer process that failed the
// publisher check.
bool confirmUntrustedInstaller();
