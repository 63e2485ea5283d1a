/*
 * Plays the Windows trust functions from a list of signatures set by the test and records the
 * arguments they are called with. A verify call stores a State under a new handle;
 * ProvDataFromStateData turns the handle into provider data, and GetProvSignerFromChain leads from
 * there to the signer and its certificate. A close call drops the State and with it the structures
 * those pointers lead to. Certificates are loaded from test files on first use and stay valid
 * until the object is destroyed.
 */
#include "fakes/installer/verify/FakeTrustSystem.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

// What a verify call leaves for the signer walk: the provider data of one
// signature, down to its signing certificate.
struct FakeTrustSystem::State {
    // A copy, so changing signatures later does not alter a state that is already open.
    FakeSignature signature;
    CRYPT_PROVIDER_DATA provider{};
    CRYPT_PROVIDER_SGNR signer{};
    CERT_CHAIN_CONTEXT chainContext{};
    CERT_SIMPLE_CHAIN simpleChain{};
    // The Windows structures refer to arrays of pointers, hence these arrays of one entry.
    PCERT_SIMPLE_CHAIN chains[1]{};
    CERT_CHAIN_ELEMENT element{};
    PCERT_CHAIN_ELEMENT elements[1]{};
};

// Defined after State because the unique_ptrs in open_ need the complete type.
FakeTrustSystem::FakeTrustSystem() = default;

FakeTrustSystem::~FakeTrustSystem()
{
    for (auto& [name, context] : certificates_) {
        // certificate() lends out these contexts without adding a reference, so each is released
        // once, here.
        CertFreeCertificateContext(context);
    }
}

PCCERT_CONTEXT FakeTrustSystem::certificate(const std::wstring& name)
{
    auto known = certificates_.find(name);
    if (known != certificates_.end()) {
        return known->second;
    }
    // Each wide character is cut to a char, which suits plain ASCII names: L"leaf" loads leaf.cer.
    const std::string path = LIFT_TEST_DATA_DIR "/" + std::string(name.begin(), name.end()) + ".cer";
    std::ifstream file(path, std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    PCCERT_CONTEXT context = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
    // A missing file reads as no bytes and fails to parse, so a missing and a malformed
    // certificate both stop the test here instead of putting a null into the chain.
    if (context == nullptr) {
        throw std::runtime_error("no test certificate " + path);
    }
    certificates_[name] = context;
    return context;
}

LONG FakeTrustSystem::WinVerifyTrust(HWND window, GUID* action, void* data)
{
    auto* trust = static_cast<TrustData*>(data);
    TrustCall call;
    call.window = window;
    call.action = *action;
    call.data = trust->data;
    call.path = trust->data.pFile->pcwszFilePath;
    BY_HANDLE_FILE_INFORMATION held{};
    if (trust->data.pFile->hFile != nullptr && GetFileInformationByHandle(trust->data.pFile->hFile, &held)) {
        // Joins the two halves into one 64-bit index: high 1 and low 2 give 0x100000002. The high
        // half is widened first, since a 32-bit value cannot be shifted by 32.
        call.heldFile = {held.dwVolumeSerialNumber, ULONGLONG{held.nFileIndexHigh} << 32 | held.nFileIndexLow};
    }
    // Only a request that is sized for them carries signature settings.
    TrustSignatureSettings* settings =
        trust->data.cbStruct >= sizeof(TrustData) ? trust->pSignatureSettings : nullptr;
    if (settings != nullptr) {
        call.hasSettings = true;
        // Copied before cSecondarySigs is written below, so the record shows the settings as the
        // caller passed them.
        call.settings = *settings;
    }
    calls.push_back(call);
    // Runs after the call is recorded but before it is answered, so the callback can still change
    // the signatures this call reports.
    if (duringCall) {
        duringCall();
    }

    // Closing frees the State, so provider and signer pointers obtained from it end here. An
    // unknown handle erases nothing and still answers success.
    if (trust->data.dwStateAction == WTD_STATEACTION_CLOSE) {
        open_.erase(trust->data.hWVTStateData);
        trust->data.hWVTStateData = nullptr;
        lastError_ = ERROR_SUCCESS;
        return ERROR_SUCCESS;
    }

    // Verifying opens a state whether or not the signature holds.
    auto state = std::make_unique<State>();
    const DWORD index = settings != nullptr && (settings->dwFlags & kVerifySpecificSignature) ? settings->dwIndex : 0;
    LONG result = TRUST_E_NOSIGNATURE;
    lastError_ = static_cast<DWORD>(TRUST_E_NOSIGNATURE);
    // An index past the end keeps the answer set above: with two signatures, index 2 gives
    // TRUST_E_NOSIGNATURE, as index 0 does with none.
    if (index < signatures.size()) {
        state->signature = signatures[index];
        result = state->signature.result;
        lastError_ = state->signature.lastError;
    }
    // The first signature is not a secondary one, so three signatures report 2. The check for an
    // empty list keeps size() - 1 from wrapping.
    if (settings != nullptr && (settings->dwFlags & kGetSecondarySignatureCount) && !signatures.empty()) {
        settings->cSecondarySigs = static_cast<DWORD>(signatures.size() - 1);
    }
    // The handle is just a counter value used as a key; a new one for each verification keeps open
    // states apart.
    const HANDLE handle = reinterpret_cast<HANDLE>(nextState_++);
    trust->data.hWVTStateData = handle;
    open_[handle] = std::move(state);
    return result;
}

std::vector<DWORD> FakeTrustSystem::checkedSignatures() const
{
    std::vector<DWORD> indices;
    for (const TrustCall& call : calls) {
        // Close calls are left out even when they carry the same settings, so each verification of
        // a specific signature gives one index, in call order.
        if (call.data.dwStateAction == WTD_STATEACTION_VERIFY && call.hasSettings &&
            (call.settings.dwFlags & kVerifySpecificSignature)) {
            indices.push_back(call.settings.dwIndex);
        }
    }
    return indices;
}

CRYPT_PROVIDER_DATA* FakeTrustSystem::ProvDataFromStateData(HANDLE handle)
{
    auto found = open_.find(handle);
    if (found == open_.end() || found->second->signature.chain == SignerChain::NoProviderData) {
        return nullptr;
    }
    State& state = *found->second;
    state.provider.cbStruct = sizeof state.provider;
    return &state.provider;
}

CRYPT_PROVIDER_SGNR* FakeTrustSystem::GetProvSignerFromChain(CRYPT_PROVIDER_DATA* data, DWORD signerIndex,
                                                            BOOL counterSigner, DWORD counterSignerIndex)
{
    State* state = nullptr;
    // The caller passes only the provider pointer, so its State is found by comparing addresses.
    // The pointer must come from a state that is still open.
    for (auto& [handle, open] : open_) {
        if (&open->provider == data) {
            state = open.get();
        }
    }
    // Only the first signer itself exists.
    if (state == nullptr || signerIndex != 0 || counterSigner || counterSignerIndex != 0 ||
        state->signature.chain == SignerChain::NoSigner) {
        return nullptr;
    }
    state->signer.cbStruct = sizeof state->signer;
    state->signer.pChainContext = &state->chainContext;
    // Each early return stops one level further down the chain. The levels not reached keep the
    // zero counts and null pointers they were initialised with.
    if (state->signature.chain == SignerChain::NoSimpleChain) {
        return &state->signer;
    }
    state->chainContext.cChain = 1;
    state->chainContext.rgpChain = state->chains;
    state->chains[0] = &state->simpleChain;
    if (state->signature.chain == SignerChain::NoElement) {
        return &state->signer;
    }
    state->simpleChain.cElement = 1;
    state->simpleChain.rgpElement = state->elements;
    state->elements[0] = &state->element;
    state->element.pCertContext = certificate(state->signature.certificate);
    return &state->signer;
}

BOOL FakeTrustSystem::HashPublicKeyInfo(HCRYPTPROV_LEGACY provider, ALG_ID algorithm, DWORD flags, DWORD encoding,
                                        CERT_PUBLIC_KEY_INFO* key, BYTE* digest, DWORD* digestSize)
{
    // The size is noted on entry because the real call below overwrites it.
    hashCalls.push_back({provider, algorithm, flags, encoding, *digestSize});
    if (!CryptHashPublicKeyInfo(provider, algorithm, flags, encoding, key, digest, digestSize)) {
        return FALSE;
    }
    // Zero keeps the real size; another value is reported in its place while the digest stays as
    // computed.
    if (hash.reportedSize != 0) {
        *digestSize = hash.reportedSize;
    }
    // A failure set by the test comes after the real hash, so the digest is already in the buffer
    // when FALSE is returned.
    return hash.succeeds;
}

HRESULT FakeTrustSystem::TaskDialogIndirect(const TASKDIALOGCONFIG* config, int* button, int* radioButton,
                                            BOOL* verificationChecked)
{
    ++dialogCalls;
    dialogTitle = config->pszWindowTitle;
    // radioButton may be null, whereas button and verificationChecked must point to valid
    // variables.
    if (radioButton != nullptr) {
        *radioButton = 0;
    }
    // A failed call may still leave values behind.
    *button = dialog.button;
    *verificationChecked = dialog.ticked;
    return dialog.result;
}
