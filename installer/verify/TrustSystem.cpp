/*
 * Passes the Win32 calls of the trust checks through one replaceable object. CurrentTrustSystem
 * gives whatever the current pointer names, at first the system's own calls, and a
 * ScopedTrustSystem redirects that pointer while it lives. The pointer is shared by the whole
 * process and has no lock, so it should not be changed while another thread runs a check.
 */
#include "verify/TrustSystem.h"

namespace {

class Win32TrustSystem final : public TrustSystem {
public:
    LONG WinVerifyTrust(HWND window, GUID* action, void* data) override
    {
        // The leading :: reaches the Win32 function; without it the method would call itself.
        return ::WinVerifyTrust(window, action, data);
    }
    DWORD GetLastError() override { return ::GetLastError(); }

    CRYPT_PROVIDER_DATA* ProvDataFromStateData(HANDLE state) override
    {
        return WTHelperProvDataFromStateData(state);
    }
    CRYPT_PROVIDER_SGNR* GetProvSignerFromChain(CRYPT_PROVIDER_DATA* data, DWORD signerIndex, BOOL counterSigner,
                                                DWORD counterSignerIndex) override
    {
        return WTHelperGetProvSignerFromChain(data, signerIndex, counterSigner, counterSignerIndex);
    }
    BOOL HashPublicKeyInfo(HCRYPTPROV_LEGACY provider, ALG_ID algorithm, DWORD flags, DWORD encoding,
                           CERT_PUBLIC_KEY_INFO* key, BYTE* hash, DWORD* hashSize) override
    {
        return CryptHashPublicKeyInfo(provider, algorithm, flags, encoding, key, hash, hashSize);
    }

    HRESULT TaskDialogIndirect(const TASKDIALOGCONFIG* config, int* button, int* radioButton,
                               BOOL* verificationChecked) override
    {
        return ::TaskDialogIndirect(config, button, radioButton, verificationChecked);
    }
};

Win32TrustSystem systemCalls;
TrustSystem* current = &systemCalls;

}  // namespace

TrustSystem& CurrentTrustSystem()
{
    return *current;
}

// Saves the old pointer before the body replaces it. Only the address of the new calls is kept, so
// they must outlive this object.
ScopedTrustSystem::ScopedTrustSystem(TrustSystem& calls) : previous_(current)
{
    current = &calls;
}

ScopedTrustSystem::~ScopedTrustSystem()
{
    // Nested scopes must end in reverse order: the inner one puts the outer's calls back, then the
    // outer restores those before it.
    current = previous_;
}
