#pragma once

// A stand-in for the trust provider, the signer walk, the key hash and the
// warning dialog: one file with scripted signatures, each answered as a
// verified or failed signature whose signing certificate is a real test
// certificate. It records every call and the verification states it opened.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "verify/TrustRequest.h"
#include "verify/TrustSystem.h"

// How much of the walk from a verified signature to its signing key the
// provider leaves.
enum class SignerChain { Whole, NoProviderData, NoSigner, NoSimpleChain, NoElement };

struct FakeSignature {
    LONG result = ERROR_SUCCESS;
    DWORD lastError = 0;
    std::wstring certificate;  // name of a test certificate in tests/data/installer
    SignerChain chain = SignerChain::Whole;
};

// One WinVerifyTrust call as the fake saw it.
struct TrustCall {
    HWND window = nullptr;
    GUID action{};
    WINTRUST_DATA data{};
    std::wstring path;
    // The file behind the request's handle, as the system identifies it
    // (volume and file index), when the request carried one.
    std::optional<std::pair<DWORD, ULONGLONG>> heldFile;
    bool hasSettings = false;
    TrustSignatureSettings settings{};
};

// How the key hash answers: as the system does, failing, or reporting
// another size than it wrote.
struct HashAnswer {
    bool succeeds = true;
    DWORD reportedSize = 0;  // 0: the size the system reported
};

struct HashCall {
    HCRYPTPROV_LEGACY provider = 0;
    ALG_ID algorithm = 0;
    DWORD flags = 0;
    DWORD encoding = 0;
    DWORD bufferSize = 0;
};

struct DialogAnswer {
    HRESULT result = S_OK;
    int button = 0;
    BOOL ticked = FALSE;
};

class FakeTrustSystem final : public TrustSystem {
public:
    FakeTrustSystem();
    ~FakeTrustSystem() override;

    // The file's signatures, primary first; none makes it unsigned.
    std::vector<FakeSignature> signatures;
    HashAnswer hash;
    DialogAnswer dialog;

    std::vector<TrustCall> calls;
    // Run in every call once it is recorded: a test acts there while the
    // file is being checked.
    std::function<void()> duringCall;
    std::vector<HashCall> hashCalls;
    int dialogCalls = 0;
    std::wstring dialogTitle;  // the title of the last dialog shown

    // The indices of the signatures checked one by one, in order.
    std::vector<DWORD> checkedSignatures() const;
    // Verification states opened and not yet closed.
    size_t openStates() const { return open_.size(); }

    LONG WinVerifyTrust(HWND window, GUID* action, void* data) override;
    DWORD GetLastError() override { return lastError_; }
    CRYPT_PROVIDER_DATA* ProvDataFromStateData(HANDLE state) override;
    CRYPT_PROVIDER_SGNR* GetProvSignerFromChain(CRYPT_PROVIDER_DATA* data, DWORD signerIndex, BOOL counterSigner,
                                                DWORD counterSignerIndex) override;
    BOOL HashPublicKeyInfo(HCRYPTPROV_LEGACY provider, ALG_ID algorithm, DWORD flags, DWORD encoding,
                           CERT_PUBLIC_KEY_INFO* key, BYTE* hash, DWORD* hashSize) override;
    HRESULT TaskDialogIndirect(const TASKDIALOGCONFIG* config, int* button, int* radioButton,
                               BOOL* verificationChecked) override;

    struct State;

private:
    PCCERT_CONTEXT certificate(const std::wstring& name);

    DWORD lastError_ = 0;
    UINT_PTR nextState_ = 0x5000;
    std::map<HANDLE, std::unique_ptr<State>> open_;
    std::map<std::wstring, PCCERT_CONTEXT> certificates_;
};
