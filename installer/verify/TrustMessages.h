#pragma once

// What the checks tell about a trust provider's answer.
#include <string>

#include <windows.h>

// The text for a WinVerifyTrust result, the error the call left and the path
// of the file it judged.
std::wstring trustResultMessage(LONG result, DWORD lastError, const std::wstring& path);

// Writes such a text to the standard output.
void writeTrustMessage(const std::wstring& message);
