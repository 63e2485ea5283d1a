/*
 * Puts a trust provider's answer into words and writes them to the standard output.
 * trustResultMessage only builds the text, and writeTrustMessage prints it. The last error must be
 * the one left by the verify call itself, as it decides between two texts for the same result.
 */
#include "verify/TrustMessages.h"

#include <cstdio>

#include <wincrypt.h>
#include <winerror.h>

std::wstring trustResultMessage(LONG result, DWORD lastError, const std::wstring& path)
{
    const std::wstring quoted = L"\"" + path + L"\"";
    switch (static_cast<HRESULT>(result)) {
    case ERROR_SUCCESS:
        return L"The file " + quoted + L" is signed and the signature was verified.\n";
    case TRUST_E_NOSIGNATURE:
        // This result alone does not prove that the file is unsigned; only these three last errors
        // do, and any other is reported as unknown.
        if (lastError == static_cast<DWORD>(TRUST_E_NOSIGNATURE) ||
            lastError == static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
            lastError == static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN)) {
            return L"The file " + quoted + L" is not signed.\n";
        }
        return L"An unknown error occurred trying to verify the signature of the " + quoted + L" file.\n";
    case TRUST_E_EXPLICIT_DISTRUST:
        return L"The signature is present, but specifically disallowed.\n";
    case TRUST_E_SUBJECT_NOT_TRUSTED:
        return L"The signature is present, but not trusted.\n";
    case CRYPT_E_SECURITY_SETTINGS:
        return L"CRYPT_E_SECURITY_SETTINGS - The hash representing the subject or the publisher wasn't explicitly "
               L"trusted by the admin and admin policy has disabled user trust. No signature, publisher or "
               L"timestamp errors.\n";
    default: {
        wchar_t text[32];
        // The cast prints a negative result as its usual hex code, such as 0x80096010. With eight
        // digits the text takes 22 characters and its end, which fits the 32.
        std::swprintf(text, sizeof text / sizeof text[0], L"Error is: 0x%lx.\n",
                      static_cast<unsigned long>(result));
        return text;
    }
    }
}

void writeTrustMessage(const std::wstring& message)
{
    // The path is data, never a format.
    std::wprintf(L"%ls", message.c_str());
    std::fflush(stdout);
}
