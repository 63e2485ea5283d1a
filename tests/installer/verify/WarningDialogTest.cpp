/*
 * Checks the warning shown when the installer can't be verified, and the rule that turns its
 * outcome into a decision. The first test reads the finished TASKDIALOGCONFIG without showing it.
 * The second passes each outcome to warningDialogAccepted directly and then through
 * confirmUntrustedInstaller with a fake dialog, so the rule and its use can't drift apart.
 */
#include "verify/WarningDialog.h"

#include <gtest/gtest.h>

#include "fakes/installer/verify/FakeTrustSystem.h"
#include "verify/PublisherVerification.h"

namespace {

TEST(WarningDialog, AsksWithTwoCommandLinksAndAnUntickedRiskBox)
{
    // The config is read by reference and lives inside the dialog object, so the dialog must
    // outlive it.
    WarningDialog dialog;
    const TASKDIALOGCONFIG& config = dialog.config;
    EXPECT_EQ(config.cbSize, sizeof(TASKDIALOGCONFIG));
    EXPECT_EQ(config.hwndParent, nullptr);
    EXPECT_EQ(config.hInstance, nullptr);
    // Only command links: the risk box starts unticked and nothing else is asked.
    EXPECT_EQ(config.dwFlags, TDF_USE_COMMAND_LINKS);
    EXPECT_EQ(config.dwCommonButtons, 0);
    EXPECT_EQ(std::wstring(config.pszWindowTitle), L"Tessaro liftagent");
    EXPECT_EQ(config.pszMainIcon, TD_ERROR_ICON);
    EXPECT_EQ(std::wstring(config.pszMainInstruction), L"Unable to verify installer process is trusted");
    EXPECT_EQ(std::wstring(config.pszContent),
              L"Unable to verify the installer process is trusted. It is recommended that you exit installation");

    // Both entries of pButtons are read next, so a wrong count has to end the test here.
    ASSERT_EQ(config.cButtons, 2u);
    EXPECT_EQ(config.pButtons[0].nButtonID, 1001);
    // In a command link the text up to the first newline is the heading and the rest is the
    // smaller note below it.
    EXPECT_EQ(std::wstring(config.pButtons[0].pszButtonText),
              L"Continue\nYou will also need to check the checkbox at the bottom of this dialog");
    EXPECT_EQ(config.pButtons[1].nButtonID, 1000);
    EXPECT_EQ(std::wstring(config.pButtons[1].pszButtonText), L"Exit installation");
    // Exit is the default, so pressing Enter straight away doesn't continue the installation.
    EXPECT_EQ(config.nDefaultButton, 1000);
    EXPECT_EQ(std::wstring(config.pszVerificationText), L"I understand the risks and want to continue");

    EXPECT_EQ(config.cRadioButtons, 0u);
    EXPECT_EQ(config.pRadioButtons, nullptr);
    EXPECT_EQ(config.pszExpandedInformation, nullptr);
    EXPECT_EQ(config.pszFooter, nullptr);
    EXPECT_EQ(config.pszFooterIcon, nullptr);
    EXPECT_EQ(config.pfCallback, nullptr);
    EXPECT_EQ(config.cxWidth, 0u);
}

// What a task dialog hands back: its result, the button pressed and the state of the check box,
// with the decision expected from them.
struct OutcomeCase {
    HRESULT result;
    int button;
    BOOL ticked;
    bool goesOn;
};

class WarningOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(WarningOutcome, GoesOnOnlyWhenTickedAndContinued)
{
    const OutcomeCase& outcome = GetParam();
    EXPECT_EQ(warningDialogAccepted(outcome.result, outcome.button, outcome.ticked), outcome.goesOn);

    // The same outcome through the dialog the agent shows.
    FakeTrustSystem fake;
    fake.dialog = {outcome.result, outcome.button, outcome.ticked};
    // Must come after the fake it refers to, so that it is destroyed first.
    ScopedTrustSystem scope(fake);
    EXPECT_EQ(confirmUntrustedInstaller(), outcome.goesOn);
    // A refusal is final: the question is asked once and not repeated.
    EXPECT_EQ(fake.dialogCalls, 1);
    EXPECT_EQ(fake.dialogTitle, L"Tessaro liftagent");
}

// Going on needs all three conditions together: success, button 1001 and a ticked box. The two
// failed results carry 1001 and TRUE, so they show that button and tick count for nothing when the
// dialog failed.
INSTANTIATE_TEST_SUITE_P(Outcomes, WarningOutcome,
                         testing::Values(OutcomeCase{S_OK, 1001, TRUE, true},
                                         OutcomeCase{S_OK, 1000, TRUE, false},     // Exit, box ticked
                                         OutcomeCase{S_OK, 1001, FALSE, false},    // Continue, box unticked
                                         OutcomeCase{S_OK, 1000, FALSE, false},
                                         OutcomeCase{S_OK, IDCANCEL, TRUE, false},  // dialog closed
                                         OutcomeCase{E_OUTOFMEMORY, 1001, TRUE, false},
                                         OutcomeCase{E_INVALIDARG, 1001, TRUE, false}));

}  // namespace
