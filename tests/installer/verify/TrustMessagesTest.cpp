/*
 * Checks the text trustResultMessage builds from a provider result, the last error and a file
 * path. Each case is one row of the table below, compared as a whole string with its final
 * newline. Results without a sentence of their own fall back to their code in hex.
 */
#include "verify/TrustMessages.h"

#include <gtest/gtest.h>

#include <wincrypt.h>
#include <winerror.h>

namespace {

// The last error is a DWORD and the result a signed HRESULT, as the Windows functions give them.
struct MessageCase {
    HRESULT result;
    DWORD lastError;
    const wchar_t* message;
};

class TrustResultMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(TrustResultMessage, NamesTheAnswer)
{
    const MessageCase& expected = GetParam();
    // The path holds a space and a "%s" so that a message built by using the path as a format
    // string would come out wrong.
    EXPECT_EQ(trustResultMessage(expected.result, expected.lastError, L"C:\\Lift\\%s setup.exe"), expected.message);
}

// Failure HRESULTs are negative, and braces refuse such a constant for a DWORD field as a
// narrowing. The cast keeps the same 32 bits.
constexpr DWORD asError(HRESULT result)
{
    return static_cast<DWORD>(result);
}

// TRUST_E_SUBJECT_FORM_UNKNOWN means "not signed" only as the last error behind
// TRUST_E_NOSIGNATURE; as the result itself it is printed as a code. Codes are not padded, so 2
// becomes 0x2.
INSTANTIATE_TEST_SUITE_P(
    Results, TrustResultMessage,
    testing::Values(
        MessageCase{S_OK, 0, L"The file \"C:\\Lift\\%s setup.exe\" is signed and the signature was verified.\n"},
        MessageCase{TRUST_E_NOSIGNATURE, asError(TRUST_E_NOSIGNATURE),
                    L"The file \"C:\\Lift\\%s setup.exe\" is not signed.\n"},
        MessageCase{TRUST_E_NOSIGNATURE, asError(TRUST_E_SUBJECT_FORM_UNKNOWN),
                    L"The file \"C:\\Lift\\%s setup.exe\" is not signed.\n"},
        MessageCase{TRUST_E_NOSIGNATURE, asError(TRUST_E_PROVIDER_UNKNOWN),
                    L"The file \"C:\\Lift\\%s setup.exe\" is not signed.\n"},
        MessageCase{TRUST_E_NOSIGNATURE, ERROR_SUCCESS,
                    L"An unknown error occurred trying to verify the signature of the \"C:\\Lift\\%s setup.exe\" "
                    L"file.\n"},
        MessageCase{TRUST_E_NOSIGNATURE, ERROR_ACCESS_DENIED,
                    L"An unknown error occurred trying to verify the signature of the \"C:\\Lift\\%s setup.exe\" "
                    L"file.\n"},
        MessageCase{TRUST_E_EXPLICIT_DISTRUST, 0, L"The signature is present, but specifically disallowed.\n"},
        MessageCase{TRUST_E_SUBJECT_NOT_TRUSTED, 0, L"The signature is present, but not trusted.\n"},
        MessageCase{CRYPT_E_SECURITY_SETTINGS, 0,
                    L"CRYPT_E_SECURITY_SETTINGS - The hash representing the subject or the publisher wasn't "
                    L"explicitly trusted by the admin and admin policy has disabled user trust. No signature, "
                    L"publisher or timestamp errors.\n"},
        // The last error only matters for a missing signature.
        MessageCase{CERT_E_UNTRUSTEDROOT, asError(TRUST_E_NOSIGNATURE), L"Error is: 0x800b0109.\n"},
        MessageCase{TRUST_E_SUBJECT_FORM_UNKNOWN, 0, L"Error is: 0x800b0003.\n"},
        MessageCase{ERROR_FILE_NOT_FOUND, 0, L"Error is: 0x2.\n"}));

}  // namespace
