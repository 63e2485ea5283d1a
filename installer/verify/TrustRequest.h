#pragma once

// The requests the publisher check hands to the trust provider: one shape for
// each of its three checks.
#include <cstddef>
#include <string>

#include "verify/TrustSystem.h"

#include <softpub.h>

enum class TrustCheck {
    Publisher,     // primary signature, with the count of secondary ones
    SignerKeyPin,  // one signature, chosen by its index
    Plain,         // any valid signature
};

// The signature settings of a trust request. The tool chain's headers predate
// them, so they are declared here in the layout the trust provider reads.
struct TrustSignatureSettings {
    DWORD cbStruct;
    DWORD dwIndex;
    DWORD dwFlags;
    DWORD cSecondarySigs;
    DWORD dwVerifiedSigIndex;
    CERT_STRONG_SIGN_PARA* pCryptoPolicy;
};
constexpr DWORD kVerifySpecificSignature = 0x1;
constexpr DWORD kGetSecondarySignatureCount = 0x2;

// WINTRUST_DATA followed by its newest member, the signature settings.
struct TrustData {
    WINTRUST_DATA data;
    TrustSignatureSettings* pSignatureSettings;
};
static_assert(offsetof(TrustData, pSignatureSettings) == sizeof(WINTRUST_DATA));

// One request: what WinVerifyTrust is passed, for verifying and then for
// closing the state. It points into itself, so it is neither copied nor moved.
// With a file handle the provider reads the file through it.
class TrustRequest {
public:
    TrustRequest(TrustCheck check, const std::wstring& path, DWORD signatureIndex = 0, HANDLE fileHandle = nullptr);
    TrustRequest(const TrustRequest&) = delete;
    TrustRequest& operator=(const TrustRequest&) = delete;

    HWND window;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    TrustData trust{};
    WINTRUST_FILE_INFO file{};
    TrustSignatureSettings settings{};

private:
    std::wstring path_;
};
