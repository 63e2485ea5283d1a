/*
 * Runs verifyFileSignature, verifyFileAuthenticode and checkSignerKeyPin against a scripted
 * FakeTrustSystem, which ScopedTrustSystem puts in place for the length of a test. A test first
 * fills fake.signatures, then makes its call inside printed(), and compares the captured text, the
 * returned number and the calls the fake recorded. Each test ends with expectEveryStateClosed(),
 * so refusals and early exits must release provider state just as successes do. Signatures are
 * numbered from 0, the primary one, and checkedSignatures() gives the indexes whose keys were
 * asked for.
 */
#include "verify/PublisherVerification.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/installer/verify/FakeTrustSystem.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const std::wstring kPath = L"C:\\Lift\\liftinstaller.exe";
const FakeSignature kFirstPublisher{ERROR_SUCCESS, 0, L"publisher-first"};
const FakeSignature kSecondPublisher{ERROR_SUCCESS, 0, L"publisher-second"};
const FakeSignature kOtherPublisher{ERROR_SUCCESS, 0, L"other-publisher"};

// What a call wrote to the standard output.
std::string printed(const std::function<void()>& action)
{
    // The framework allows one stdout capture at a time, so calls to printed() must not be nested.
    // A failed EXPECT inside the action prints to stdout too, so its text is captured and makes
    // the outer comparison fail as well.
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// Shared base of the suites here. It gives each test a fresh fake, so scripted answers and
// recorded calls don't carry over.
class PublisherCheck : public testing::Test {
protected:
    // Every state a verify call opened was closed by the next call, with the
    // same request.
    void expectEveryStateClosed() const
    {
        EXPECT_EQ(fake.openStates(), 0u);
        // The loop reads calls in pairs, at i and i + 1, so an odd count has to stop here before
        // it reads past the end.
        ASSERT_EQ(fake.calls.size() % 2, 0u);
        for (size_t i = 0; i < fake.calls.size(); i += 2) {
            const TrustCall& verify = fake.calls[i];
            const TrustCall& close = fake.calls[i + 1];
            EXPECT_EQ(verify.data.dwStateAction, DWORD{WTD_STATEACTION_VERIFY});
            EXPECT_EQ(close.data.dwStateAction, DWORD{WTD_STATEACTION_CLOSE});
            // The close must hand back a state handle, since a null one would release nothing.
            EXPECT_NE(close.data.hWVTStateData, nullptr);
            EXPECT_EQ(close.path, verify.path);
            EXPECT_EQ(close.window, verify.window);
        }
    }

    FakeTrustSystem fake;
    // Declared after fake on purpose: members are built in order and destroyed in reverse, so the
    // scope is gone before the fake it refers to.
    ScopedTrustSystem scope{fake};
};

TEST_F(PublisherCheck, UnsignedFileIsReportedAndRefused)
{
    // -1 is neither of the answers 0 and 1, so a call that never assigned its result would be
    // noticed.
    int trusted = -1;
    EXPECT_EQ(printed([&] { trusted = verifyFileSignature(kPath); }),
              "The file \"C:\\Lift\\liftinstaller.exe\" is not signed.\n");
    EXPECT_EQ(trusted, 0);
    // One verify and its close. A second pair would mean that keys were still being checked after
    // the file was found unsigned.
    EXPECT_EQ(fake.calls.size(), 2u);
    expectEveryStateClosed();
}

TEST_F(PublisherCheck, FailedPrimarySignatureIsReportedWithoutCheckingKeys)
{
    // The second signature carries a pinned key and would pass, so the refusal can only come from
    // the failed primary one. CERT_E_UNTRUSTEDROOT has no text of its own and is printed as its
    // hex value.
    fake.signatures = {{CERT_E_UNTRUSTEDROOT, 0, L"publisher-first"}, kFirstPublisher};
    int trusted = -1;
    EXPECT_EQ(printed([&] { trusted = verifyFileSignature(kPath); }), "Error is: 0x800b0109.\n");
    EXPECT_EQ(trusted, 0);
    EXPECT_THAT(fake.checkedSignatures(), IsEmpty());
    expectEveryStateClosed();
}

TEST_F(PublisherCheck, OtherPublisherFailsSilentlyButPassesThePlainCheck)
{
    // The signature itself verifies and only its key is not pinned. This separates the two checks:
    // verifyFileSignature returns 0 and verifyFileAuthenticode returns 1 for the same file.
    fake.signatures = {kOtherPublisher};
    int trusted = -1;
    EXPECT_EQ(printed([&] { trusted = verifyFileSignature(kPath); }), "");
    EXPECT_EQ(trusted, 0);
    EXPECT_THAT(fake.checkedSignatures(), ElementsAre(0u));

    int signedAtAll = -1;
    EXPECT_EQ(printed([&] { signedAtAll = verifyFileAuthenticode(kPath); }),
              "The file \"C:\\Lift\\liftinstaller.exe\" is signed and the signature was verified.\n");
    EXPECT_EQ(signedAtAll, 1);
    // The plain check asks the provider in its own shape: no window, no signature settings.
    const TrustCall& plain = fake.calls[fake.calls.size() - 2];
    // The record ends with the plain check's verify and close, so the entry two from the end is
    // its verify, whatever the earlier pin checks added.
    EXPECT_EQ(plain.window, nullptr);
    EXPECT_EQ(plain.data.dwUIChoice, DWORD{WTD_UI_ALL});
    EXPECT_FALSE(plain.hasSettings);
    expectEveryStateClosed();
}

// The name becomes part of the generated test name, so it must be unique in its suite and hold
// only letters, digits and underscores.
struct SignatureCase {
    const char* name;
    std::vector<FakeSignature> signatures;
    int trusted;
};

class PublisherSignatures : public PublisherCheck, public testing::WithParamInterface<SignatureCase> {};

// Nothing is printed even for the cases that are refused, because a key that is not pinned is no
// provider error.
TEST_P(PublisherSignatures, TrustsAFileWithAnyPinnedSignatureAndChecksThemAll)
{
    fake.signatures = GetParam().signatures;
    int trusted = -1;
    EXPECT_EQ(printed([&] { trusted = verifyFileSignature(kPath); }), "");
    EXPECT_EQ(trusted, GetParam().trusted);

    // The expected indexes run from 0 in order. For PinnedKeyThenOthers they are 0, 1 and 2, so
    // the check must go on after index 0 has already matched.
    std::vector<DWORD> all;
    for (DWORD index = 0; index < fake.signatures.size(); ++index) {
        all.push_back(index);
    }
    EXPECT_EQ(fake.checkedSignatures(), all);
    expectEveryStateClosed();
}

// Has the same key text as kFirstPublisher, so only its failed result can explain why the file is
// refused.
const FakeSignature kBrokenSecondary{TRUST_E_BAD_DIGEST, 0, L"publisher-first"};

INSTANTIATE_TEST_SUITE_P(
    Files, PublisherSignatures,
    testing::Values(SignatureCase{"FirstKey", {kFirstPublisher}, 1},
                    SignatureCase{"SecondKey", {kSecondPublisher}, 1},
                    SignatureCase{"OldKeyThenPinnedKey", {kOtherPublisher, kSecondPublisher}, 1},
                    SignatureCase{"PinnedKeyThenOthers", {kFirstPublisher, kOtherPublisher, kOtherPublisher}, 1},
                    SignatureCase{"OnlyOtherKeys", {kOtherPublisher, kOtherPublisher}, 0},
                    // A secondary signature that does not verify counts for nothing.
                    SignatureCase{"PinnedKeyInAFailedSignature", {kOtherPublisher, kBrokenSecondary}, 0}),
    [](const testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

struct HashCase {
    const char* name;
    HashAnswer answer;
    int pinned;
};

class SignerKeyHash : public PublisherCheck, public testing::WithParamInterface<HashCase> {};

// The pinned key is at index 1 and another publisher's at index 0, so reading the wrong signature
// would make the Whole case fail.
TEST_P(SignerKeyHash, CountsOnlyAWholeSha256Digest)
{
    fake.signatures = {kOtherPublisher, kFirstPublisher};
    fake.hash = GetParam().answer;
    EXPECT_EQ(printed([&] { EXPECT_EQ(checkSignerKeyPin(kPath, 1), GetParam().pinned); }), "");

    ASSERT_EQ(fake.hashCalls.size(), 1u);
    const HashCall& call = fake.hashCalls[0];
    EXPECT_EQ(call.provider, 0u);
    EXPECT_EQ(call.algorithm, ALG_ID{CALG_SHA_256});
    EXPECT_EQ(call.flags, 0u);
    EXPECT_EQ(call.encoding, DWORD{X509_ASN_ENCODING});
    // A SHA-256 digest is 256 bits, or 32 bytes. The Short and Long answers, 31 and 33, lie one
    // byte to either side of it.
    EXPECT_EQ(call.bufferSize, 32u);
    EXPECT_THAT(fake.checkedSignatures(), ElementsAre(1u));
    expectEveryStateClosed();
}

INSTANTIATE_TEST_SUITE_P(Answers, SignerKeyHash,
                         testing::Values(HashCase{"Whole", {true, 0}, 1}, HashCase{"Failed", {false, 0}, 0},
                                         HashCase{"Short", {true, 31}, 0}, HashCase{"Long", {true, 33}, 0}),
                         [](const testing::TestParamInfo<HashCase>& info) { return std::string(info.param.name); });

class SignerChainGap : public PublisherCheck, public testing::WithParamInterface<SignerChain> {};

TEST_P(SignerChainGap, LeavesTheFileUntrusted)
{
    // Starts from a signature that would be trusted and changes only its chain, so the gap alone
    // decides the result. The empty hashCalls shows that the check stops before it hashes
    // anything.
    FakeSignature signature = kFirstPublisher;
    signature.chain = GetParam();
    fake.signatures = {signature};
    EXPECT_EQ(printed([&] { EXPECT_EQ(verifyFileSignature(kPath), 0); }), "");
    EXPECT_THAT(fake.hashCalls, IsEmpty());
    expectEveryStateClosed();
}

INSTANTIATE_TEST_SUITE_P(Gaps, SignerChainGap,
                         testing::Values(SignerChain::NoProviderData, SignerChain::NoSigner,
                                         SignerChain::NoSimpleChain, SignerChain::NoElement));

TEST_F(PublisherCheck, SignatureThatDoesNotExistIsNotPinned)
{
    // The only signature is at index 0, so index 4 has no key to hash. The request still opens a
    // state that must be closed.
    fake.signatures = {kFirstPublisher};
    EXPECT_EQ(printed([&] { EXPECT_EQ(checkSignerKeyPin(kPath, 4), 0); }), "");
    EXPECT_THAT(fake.hashCalls, IsEmpty());
    expectEveryStateClosed();
}

struct PlainCase {
    HRESULT result;
    DWORD lastError;
    int trusted;
    const char* message;
};

class PlainCheck : public PublisherCheck, public testing::WithParamInterface<PlainCase> {};

TEST_P(PlainCheck, ReportsEveryAnswer)
{
    // The key is one that is not pinned, which must not matter here: the plain check reports only
    // the provider's result and, for a missing signature, the last error.
    fake.signatures = {{GetParam().result, GetParam().lastError, L"other-publisher"}};
    int trusted = -1;
    EXPECT_EQ(printed([&] { trusted = verifyFileAuthenticode(kPath); }), GetParam().message);
    EXPECT_EQ(trusted, GetParam().trusted);
    expectEveryStateClosed();
}

// TRUST_E_NOSIGNATURE with ERROR_ACCESS_DENIED must not be reported as an unsigned file, since the
// last error says the file could not be examined.
INSTANTIATE_TEST_SUITE_P(
    Answers, PlainCheck,
    testing::Values(PlainCase{TRUST_E_SUBJECT_NOT_TRUSTED, 0, 0, "The signature is present, but not trusted.\n"},
                    PlainCase{TRUST_E_NOSIGNATURE, ERROR_ACCESS_DENIED, 0,
                              "An unknown error occurred trying to verify the signature of the "
                              "\"C:\\Lift\\liftinstaller.exe\" file.\n"},
                    PlainCase{TRUST_E_EXPLICIT_DISTRUST, 0, 0,
                              "The signature is present, but specifically disallowed.\n"}));

}  // namespace
