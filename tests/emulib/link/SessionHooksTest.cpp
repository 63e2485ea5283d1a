/*
 * Checks the progress hooks a host registers: messages go into its buffer, while the running count
 * is kept inside the library.
 */
#include <gtest/gtest.h>

#include <string>

#include "link/Session.h"

namespace {

TEST(ProgressHooks, MessageIsCutToTheHostBufferAndTheCountStaysInTheLibrary)
{
    uint32_t hostCount = 1000;
    char message[300];
    std::fill(std::begin(message), std::end(message), '#');
    SetProgressHooks(&hostCount, message);
    SetMsgGageCount(std::string(400, 'm').c_str());
    // The 255 characters and a terminator take 256 bytes, so byte 256 must still hold its filler.
    EXPECT_EQ(std::string(message), std::string(255, 'm'));
    EXPECT_EQ(message[256], '#');

    SetGageCount(420);
    EXPECT_EQ(GetGageCount(), 420u);
    EXPECT_EQ(hostCount, 1000u) << "the host sees only the count of the session start";
    // Unhooking also matters because the hooks point at locals of this test; with no buffer set, a
    // message must be dropped.
    SetProgressHooks(nullptr, nullptr);
    SetMsgGageCount("no buffer");
}

}  // namespace
