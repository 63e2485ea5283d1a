/*
 * Fills in what WinVerifyTrust reads for one of the three checks. All of them name the file and
 * ask for a state, which the caller must close later. The plain check then returns with the
 * signature settings pointer still null, while the two publisher checks attach settings that ask
 * for a count or select an index.
 */
#include "verify/TrustRequest.h"

TrustRequest::TrustRequest(TrustCheck check, const std::wstring& path, DWORD signatureIndex, HANDLE fileHandle)
    : path_(path)
{
    file.cbStruct = sizeof file;
    // Points into the request's own copy, so the caller's string need not outlive it.
    file.pcwszFilePath = path_.c_str();
    file.hFile = fileHandle;

    WINTRUST_DATA& data = trust.data;
    // The size of the whole TrustData, not of WINTRUST_DATA, tells the provider that the settings
    // pointer follows.
    data.cbStruct = sizeof trust;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    if (check == TrustCheck::Plain) {
        // The plain check may involve the user.
        window = nullptr;
        data.dwUIChoice = WTD_UI_ALL;
        data.dwProvFlags = 0;
        data.dwUIContext = WTD_UICONTEXT_INSTALL;
        return;
    }
    // The checks of the publisher run where nobody may be asked.
    window = static_cast<HWND>(INVALID_HANDLE_VALUE);
    data.dwUIChoice = WTD_UI_NONE;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    data.dwUIContext = WTD_UICONTEXT_EXECUTE;
    settings.cbStruct = sizeof settings;
    if (check == TrustCheck::Publisher) {
        settings.dwFlags = kGetSecondarySignatureCount;
    } else {
        settings.dwFlags = kVerifySpecificSignature;
        settings.dwIndex = signatureIndex;
    }
    trust.pSignatureSettings = &settings;
}
