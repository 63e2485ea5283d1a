/*
 * Builds a TrustRequest for each kind of TrustCheck and compares the structures it prepares for
 * the system's trust provider, without calling the provider. Fields that are the same for all
 * checks are compared with constants, the others with the row of the table. The request points
 * into itself for the file and the signature settings, so those addresses are checked too.
 */
#include "verify/TrustRequest.h"

#include <gtest/gtest.h>

namespace {

// settingsFlags is compared only when hasSettings is true; the Plain row's 0 is a filler.
struct RequestCase {
    TrustCheck check;
    DWORD index;
    HWND window;
    DWORD uiChoice;
    DWORD provFlags;
    DWORD uiContext;
    bool hasSettings;
    DWORD settingsFlags;
};

// WinVerifyTrust takes INVALID_HANDLE_VALUE as its window to mean that no user is present, while a
// null window allows its user interface.
const HWND kNoUser = static_cast<HWND>(INVALID_HANDLE_VALUE);

class TrustRequestShape : public testing::TestWithParam<RequestCase> {};

TEST_P(TrustRequestShape, FillsTheFieldsOfItsCheck)
{
    const RequestCase& expected = GetParam();
    const std::wstring path = L"C:\\Program Files\\Lift\\setup.exe";
    TrustRequest request(expected.check, path, expected.index);
    const WINTRUST_DATA& data = request.trust.data;

    const GUID genericVerify = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    EXPECT_TRUE(IsEqualGUID(request.action, genericVerify));
    EXPECT_EQ(request.window, expected.window);
    // The size must cover the whole TrustData, including the pSignatureSettings pointer beside the
    // data, because the provider goes by cbStruct to know which fields exist.
    EXPECT_EQ(data.cbStruct, sizeof(TrustData));
    EXPECT_EQ(data.dwUIChoice, expected.uiChoice);
    EXPECT_EQ(data.fdwRevocationChecks, DWORD{WTD_REVOKE_WHOLECHAIN});
    EXPECT_EQ(data.dwUnionChoice, DWORD{WTD_CHOICE_FILE});
    EXPECT_EQ(data.dwStateAction, DWORD{WTD_STATEACTION_VERIFY});
    EXPECT_EQ(data.hWVTStateData, nullptr);
    EXPECT_EQ(data.dwProvFlags, expected.provFlags);
    EXPECT_EQ(data.dwUIContext, expected.uiContext);
    EXPECT_EQ(data.pPolicyCallbackData, nullptr);
    EXPECT_EQ(data.pSIPClientData, nullptr);
    EXPECT_EQ(data.pwszURLReference, nullptr);

    // The file by its path alone, held by the request.
    ASSERT_EQ(data.pFile, &request.file);
    EXPECT_EQ(request.file.cbStruct, sizeof(WINTRUST_FILE_INFO));
    EXPECT_EQ(std::wstring(request.file.pcwszFilePath), path);
    // A different address proves that the request keeps its own copy of the text, so it doesn't
    // depend on the caller's string staying alive.
    EXPECT_NE(request.file.pcwszFilePath, path.c_str());
    EXPECT_EQ(request.file.hFile, nullptr);
    EXPECT_EQ(request.file.pgKnownSubject, nullptr);

    if (!expected.hasSettings) {
        EXPECT_EQ(request.trust.pSignatureSettings, nullptr);
        return;
    }
    // The pointer must lead to the request's own settings. The assertion stops the test before the
    // fields of an unused structure are compared.
    ASSERT_EQ(request.trust.pSignatureSettings, &request.settings);
    EXPECT_EQ(request.settings.cbStruct, sizeof(TrustSignatureSettings));
    EXPECT_EQ(request.settings.dwFlags, expected.settingsFlags);
    EXPECT_EQ(request.settings.dwIndex, expected.index);
    EXPECT_EQ(request.settings.pCryptoPolicy, nullptr);
}

// SignerKeyPin appears with index 0 and 3 to show that the index reaches dwIndex unchanged and
// alters nothing else.
INSTANTIATE_TEST_SUITE_P(
    Checks, TrustRequestShape,
    testing::Values(RequestCase{TrustCheck::Publisher, 0, kNoUser, WTD_UI_NONE, WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT,
                                WTD_UICONTEXT_EXECUTE, true, 2},
                    RequestCase{TrustCheck::SignerKeyPin, 0, kNoUser, WTD_UI_NONE,
                                WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, WTD_UICONTEXT_EXECUTE, true, 1},
                    RequestCase{TrustCheck::SignerKeyPin, 3, kNoUser, WTD_UI_NONE,
                                WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, WTD_UICONTEXT_EXECUTE, true, 1},
                    RequestCase{TrustCheck::Plain, 0, nullptr, WTD_UI_ALL, 0, WTD_UICONTEXT_INSTALL, false, 0}));

}  // namespace
