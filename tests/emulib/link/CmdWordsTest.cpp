/*
 * Pins the word chosen for each input: kinds 3 and 7 share 0x281E, step commands 1 and 0xFFFFFFFF
 * share 0x2836.
 */
#include <gtest/gtest.h>

#include "link/CmdWords.h"

namespace {

TEST(CmdWords, DownloadKindAndStepCommandChooseTheWord)
{
    EXPECT_EQ(cmd::MonpWord(0), 0x2801);
    EXPECT_EQ(cmd::MonpWord(1), 0x28F4);
    EXPECT_EQ(cmd::MonpWord(2), 0x281C);
    EXPECT_EQ(cmd::MonpWord(3), 0x281E);
    EXPECT_EQ(cmd::MonpWord(7), 0x281E);
    EXPECT_EQ(cmd::StepWord(0), 0x2835);
    EXPECT_EQ(cmd::StepWord(1), 0x2836);
    EXPECT_EQ(cmd::StepWord(0xFFFFFFFF), 0x2836);
}

}  // namespace
