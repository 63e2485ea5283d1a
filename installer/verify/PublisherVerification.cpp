/*
 * Decides whether a file or an installer is accepted, by asking the trust provider, comparing
 * signer keys with the pinned digests, or asking the user. verifyFileSignature verifies the
 * primary signature, learns how many secondary ones there are, and then has checkSignerKeyPin make
 * a fresh request for each index. verifyFileAuthenticode is satisfied with the provider's verdict
 * and looks at no key. Each verifying call is followed by closeState on the same request, and
 * whatever is needed from the state or the last error is read before that.
 */
#include "verify/PublisherVerification.h"

#include <cstdint>

#include "verify/PinnedKeys.h"
#include "verify/TrustMessages.h"
#include "verify/TrustRequest.h"
#include "verify/TrustSystem.h"
#include "verify/WarningDialog.h"

namespace {

LONG verify(TrustSystem& calls, TrustRequest& request)
{
    return calls.WinVerifyTrust(request.window, &request.action, &request.trust);
}

// Releases what the verify call left in the state, whatever it answered.
void closeState(TrustSystem& calls, TrustRequest& request)
{
    // Only the action changes: the request still carries the state handle that the verify call
    // stored in it, which tells the provider what to free.
    request.trust.data.dwStateAction = WTD_STATEACTION_CLOSE;
    verify(calls, request);
}

// The key of the verified signature's signing certificate, or null when the
// provider left no whole chain to it.
CERT_PUBLIC_KEY_INFO* signingKey(TrustSystem& calls, HANDLE state)
{
    CRYPT_PROVIDER_DATA* provider = calls.ProvDataFromStateData(state);
    if (provider == nullptr) {
        return nullptr;
    }
    CRYPT_PROVIDER_SGNR* signer = calls.GetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer == nullptr || signer->pChainContext == nullptr || signer->pChainContext->cChain == 0) {
        return nullptr;
    }
    // The first element of a chain is the signer's own certificate; the later ones lead up to the
    // root.
    const CERT_SIMPLE_CHAIN* chain = signer->pChainContext->rgpChain[0];
    if (chain == nullptr || chain->cElement == 0 || chain->rgpElement[0] == nullptr) {
        return nullptr;
    }
    const CERT_CONTEXT* certificate = chain->rgpElement[0]->pCertContext;
    if (certificate == nullptr || certificate->pCertInfo == nullptr) {
        return nullptr;
    }
    // This points into the provider's state, so it must not be used after closeState.
    return &certificate->pCertInfo->SubjectPublicKeyInfo;
}

bool signingKeyIsPinned(TrustSystem& calls, HANDLE state)
{
    CERT_PUBLIC_KEY_INFO* key = signingKey(calls, state);
    if (key == nullptr) {
        return false;
    }
    BYTE digest[kKeyDigestSize];
    // Goes in as the room in the buffer and comes back as the bytes written, which
    // isPinnedKeyDigest checks.
    DWORD size = sizeof digest;
    if (!calls.HashPublicKeyInfo(0, CALG_SHA_256, 0, X509_ASN_ENCODING, key, digest, &size)) {
        return false;
    }
    return isPinnedKeyDigest(digest, size);
}

}  // namespace

int verifyFileSignature(const std::wstring& path, HANDLE file)
{
    TrustSystem& calls = CurrentTrustSystem();
    TrustRequest request(TrustCheck::Publisher, path, 0, file);
    const LONG result = verify(calls, request);
    if (result != ERROR_SUCCESS) {
        // Read before the message is written and the state closed, since either may replace the
        // last error.
        const DWORD lastError = calls.GetLastError();
        writeTrustMessage(trustResultMessage(result, lastError, path));
        closeState(calls, request);
        return 0;
    }
    // Filled in by the verify call, because the Publisher request asks for the count.
    const DWORD secondarySignatures = request.settings.cSecondarySigs;
    closeState(calls, request);

    // Every signature is checked, also after one has passed.
    int trusted = 0;
    // Index 0 is the primary signature, so a count of 2 means indexes 0, 1 and 2. The 64-bit index
    // lets the loop end even for the largest DWORD count, which a DWORD index could never exceed.
    for (std::uint64_t index = 0; index <= secondarySignatures; ++index) {
        if (checkSignerKeyPin(path, static_cast<DWORD>(index), file) == 1) {
            trusted = 1;
        }
    }
    return trusted;
}

int checkSignerKeyPin(const std::wstring& path, DWORD signatureIndex, HANDLE file)
{
    TrustSystem& calls = CurrentTrustSystem();
    TrustRequest request(TrustCheck::SignerKeyPin, path, signatureIndex, file);
    int pinned = 0;
    // The order matters: the state is searched for a key only once the signature has verified.
    if (verify(calls, request) == ERROR_SUCCESS && signingKeyIsPinned(calls, request.trust.data.hWVTStateData)) {
        pinned = 1;
    }
    closeState(calls, request);
    return pinned;
}

int verifyFileAuthenticode(const std::wstring& path, HANDLE file)
{
    TrustSystem& calls = CurrentTrustSystem();
    TrustRequest request(TrustCheck::Plain, path, 0, file);
    const LONG result = verify(calls, request);
    const DWORD lastError = calls.GetLastError();
    writeTrustMessage(trustResultMessage(result, lastError, path));
    closeState(calls, request);
    return result == ERROR_SUCCESS ? 1 : 0;
}

bool confirmUntrustedInstaller()
{
    WarningDialog dialog;
    int button = 0;
    BOOL ticked = FALSE;
    // The button and the tick start at zero, so the decision below reads defined values even when
    // the dialog fails.
    const HRESULT result = CurrentTrustSystem().TaskDialogIndirect(&dialog.config, &button, nullptr, &ticked);
    return warningDialogAccepted(result, button, ticked);
}
