// The system's own trust provider, on a file nobody signed: the test program.
#include "verify/PublisherVerification.h"

#include <gtest/gtest.h>

namespace {

std::wstring unsignedProgram()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

TEST(RealTrustProvider, UnsignedProgramIsNotSigned)
{
    const std::wstring path = unsignedProgram();
    const std::string notSigned = "The file \"" + narrow(path) + "\" is not signed.\n";

    testing::internal::CaptureStdout();
    EXPECT_EQ(verifyFileSignature(path), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), notSigned);

    testing::internal::CaptureStdout();
    EXPECT_EQ(verifyFileAuthenticode(path), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), notSigned);

    EXPECT_EQ(checkSignerKeyPin(path, 0), 0);
}

// The provider's answer for a missing file differs between systems; only
// that it is reported and refused matters.
TEST(RealTrustProvider, MissingFileIsRefused)
{
    const std::wstring path = unsignedProgram() + L".missing.exe";

    testing::internal::CaptureStdout();
    EXPECT_EQ(verifyFileSignature(path), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    EXPECT_EQ(verifyFileAuthenticode(path), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
