/*
 * Checks the shared error detail record: how many texts a fill copies, how long they may be, and
 * what the remaining slots and a reset record hold.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/ErrorDetail.h"

namespace {

TEST(ErrorDetail, FilledTextsAreCutAndTheRestSaysNoMessage)
{
    InitErrorDetailInfo();
    QMX_ERROR_DETAIL fill{};
    fill.code = 6;
    std::memset(fill.text[0], 'a', sizeof fill.text[0]);  // not terminated
    std::strcpy(fill.text[1], "0x00001000");
    std::strcpy(fill.text[2], "not copied");
    SetErrorDetailInfo(fill, 2);
    const QMX_ERROR_DETAIL& detail = GetErrorDetailInfo();
    EXPECT_EQ(detail.code, 6);
    // Building the string reads up to a terminator, so 31 characters prove that one was added to
    // the unterminated source.
    EXPECT_EQ(std::string(detail.text[0]), std::string(31, 'a'));
    EXPECT_STREQ(detail.text[1], "0x00001000");
    EXPECT_STREQ(detail.text[2], "No Message");
    EXPECT_STREQ(detail.text[15], "No Message");

    SetErrorDetailInfo(fill, 40);
    EXPECT_STREQ(GetErrorDetailInfo().text[2], "not copied");

    InitErrorDetailInfo();
    EXPECT_EQ(GetErrorDetailInfo().code, 0);
    EXPECT_STREQ(GetErrorDetailInfo().text[0], "No Message");
}

}  // namespace
