#pragma once

// Whom the installer helpers trust: files signed by the expected publisher,
// files with any valid signature, and the user's word for an installer that
// failed the publisher check.
#include <string>

#include <windows.h>

// Each check names the file by its path; given an open handle to it, the
// provider reads the file through that handle, so that what was checked is
// the file the caller holds.

// 1 when the file's signature verifies and one of its signatures was made
// with a certificate whose public key has one of the pinned digests, else 0.
int verifyFileSignature(const std::wstring& path, HANDLE file = nullptr);

// 1 when the signature with the index verifies and its signer's public-key
// digest is one of the pinned digests, else 0.
int checkSignerKeyPin(const std::wstring& path, DWORD signatureIndex, HANDLE file = nullptr);

// 1 when the file's signature verifies, else 0.
int verifyFileAuthenticode(const std::wstring& path, HANDLE file = nullptr);

// Whether the user chose to go on with an installer process that failed the
// publisher check.
bool confirmUntrustedInstaller();
