#pragma once

// The Win32 calls of the publisher check: the trust provider, the walk to a
// signer's certificate, the key hash and the warning dialog. They go through
// this interface so that tests can stand in for signed files, trusted chains
// and the user, which a test machine (or Wine) does not have.
#include <windows.h>
#include <commctrl.h>
#include <wincrypt.h>
#include <wintrust.h>

class TrustSystem {
public:
    virtual ~TrustSystem() = default;

    // The trust provider and the error it left behind.
    virtual LONG WinVerifyTrust(HWND window, GUID* action, void* data) = 0;
    virtual DWORD GetLastError() = 0;

    // The signer of a verified file and its key.
    virtual CRYPT_PROVIDER_DATA* ProvDataFromStateData(HANDLE state) = 0;
    virtual CRYPT_PROVIDER_SGNR* GetProvSignerFromChain(CRYPT_PROVIDER_DATA* data, DWORD signerIndex,
                                                        BOOL counterSigner, DWORD counterSignerIndex) = 0;
    virtual BOOL HashPublicKeyInfo(HCRYPTPROV_LEGACY provider, ALG_ID algorithm, DWORD flags, DWORD encoding,
                                   CERT_PUBLIC_KEY_INFO* key, BYTE* hash, DWORD* hashSize) = 0;

    // The warning dialog.
    virtual HRESULT TaskDialogIndirect(const TASKDIALOGCONFIG* config, int* button, int* radioButton,
                                       BOOL* verificationChecked) = 0;
};

// The calls in use: the system's own unless a test installed others.
TrustSystem& CurrentTrustSystem();

// Installs the calls a test stands in with for its lifetime; the system's
// own return when it ends.
class ScopedTrustSystem {
public:
    explicit ScopedTrustSystem(TrustSystem& calls);
    ~ScopedTrustSystem();
    ScopedTrustSystem(const ScopedTrustSystem&) = delete;
    ScopedTrustSystem& operator=(const ScopedTrustSystem&) = delete;

private:
    TrustSystem* previous_;
};
