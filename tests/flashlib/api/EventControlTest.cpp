/*
 * Checks how EventControl turns the steps of an operation into callbacks and how it treats the
 * replies. The fixture registers CallbackRecorder's functions, so each test drives the calls and
 * then reads the recorded events by kind. Begin opens an operation and clears the progress,
 * address and cancel state of the one before; End closes it, and progress and notices outside that
 * span are dropped. Warnings and messages need no operation. The last two tests use an
 * EventControl without callbacks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "api/EventControl.h"
#include "fakes/CallbackRecorder.h"

namespace {

// An arbitrary value that is compared with the handle the callbacks receive and never dereferenced
// here.
auto* const HANDLE = reinterpret_cast<QVL_FLASHHANDLE*>(0x5150);

class EventControlTest : public ::testing::Test {
protected:
    void SetUp() override { events.SetCallback(HANDLE, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery); }

    // Declared before the event object, so it is built first and destroyed last.
    CallbackRecorder recorder;
    EventControl events;
};

TEST_F(EventControlTest, BeginReportsTheTaskRecordAndFlag)
{
    // The task index counts from 0 and is reported from 1: index 2 of 5 arrives as the words 3 and
    // 5.
    events.RegistTaskCount(2, 5);
    events.Begin(EVENT_OP_WRITE, 100, true);
    events.RegistTaskCount(0, 1);
    events.Begin(EVENT_OP_ERASE, 0, false);
    auto begins = recorder.OfKind(EVENT_INFO_BEGIN);
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_EQ(begins[0].handle, HANDLE);
    EXPECT_EQ(begins[0].a, 6u);
    EXPECT_EQ(begins[0].b, 1u);
    EXPECT_EQ(begins[0].words, (std::vector<u32>{3, 5}));
    EXPECT_EQ(begins[1].a, 5u);
    EXPECT_EQ(begins[1].b, 0u);
    EXPECT_EQ(begins[1].words, (std::vector<u32>{1, 1}));
}

// The percentage is value times 100 divided by the maximum, rounded down and held at 100. 999 of
// 1000 gives 99, 2 of 3 gives 66 and 5000 of 1000 gives 100. The last case needs more than 32 bits
// in both numbers.
TEST_F(EventControlTest, ProgressPercentIsTruncatedAndCapped)
{
    struct Case {
        u64 maximum;
        u64 value;
        u32 percent;
    } cases[] = {
        {1000, 0, 0},     {1000, 999, 99},  {1000, 1000, 100},        {1000, 5000, 100},
        {3, 1, 33},       {3, 2, 66},       {0x200000000ull, 0x100000000ull, 50},
    };
    for (const auto& c : cases) {
        recorder.information.clear();
        events.Begin(EVENT_OP_WRITE, c.maximum, true);
        events.SetProgress(c.value);
        auto progress = recorder.OfKind(EVENT_INFO_PROGRESS);
        ASSERT_EQ(progress.size(), 1u) << c.maximum << " " << c.value;
        EXPECT_EQ(progress[0].a, static_cast<u32>(EVENT_OP_WRITE));
        EXPECT_EQ(progress[0].b, c.percent) << c.maximum << " " << c.value;
    }
}

TEST_F(EventControlTest, AddProgressAccumulatesFromBegin)
{
    events.Begin(EVENT_OP_READ, 400, true);
    events.AddProgress(100);
    events.AddProgress(100);
    // A new Begin sets the sum back to 0, so the next 100 of 400 reads 25 percent again and not
    // 75.
    events.Begin(EVENT_OP_READ, 400, true);
    events.AddProgress(100);
    auto progress = recorder.OfKind(EVENT_INFO_PROGRESS);
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[0].b, 25u);
    EXPECT_EQ(progress[1].b, 50u);
    EXPECT_EQ(progress[2].b, 25u);
}

TEST_F(EventControlTest, NoProgressWithoutMaximumOrOutsideAnOperation)
{
    events.SetProgress(10);  // not active
    events.Begin(EVENT_OP_ERASE, 0, false);
    events.AddProgress(100);  // maximum 0
    // The 100 added while the maximum was 0 went unreported but was still counted, so the next 100
    // reaches 200 of 200.
    events.SetProgressMaxValue(200);
    events.AddProgress(100);  // now reported: 200 of 200
    events.End(0);
    events.SetProgress(10);
    auto progress = recorder.OfKind(EVENT_INFO_PROGRESS);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].b, 100u);
}

// The record with the address is attached once an address is set. It does not carry over into the
// next operation, so its first progress event again has no record.
TEST_F(EventControlTest, AddressIsReportedFromSetProcAddressUntilTheNextBegin)
{
    events.Begin(EVENT_OP_WRITE, 10, true);
    events.AddProgress(1);
    events.SetProcAddress(0x1234);
    events.AddProgress(1);
    events.Begin(EVENT_OP_WRITE, 10, true);
    events.AddProgress(1);
    auto progress = recorder.OfKind(EVENT_INFO_PROGRESS);
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_FALSE(progress[0].hasRecord);
    ASSERT_TRUE(progress[1].hasRecord);
    EXPECT_EQ(progress[1].words[0], 0x1234u);
    EXPECT_FALSE(progress[2].hasRecord);
}

TEST_F(EventControlTest, NonZeroProgressReplyCancelsUntilTheNextBegin)
{
    // Answers 7 to progress events alone, which have kind 2, so the cancel request cannot come
    // from Begin.
    recorder.informationReply = [](const CallbackRecorder::Information& i) { return i.kind == 2 ? 7u : 0u; };
    events.Begin(EVENT_OP_WRITE, 10, true);
    EXPECT_FALSE(events.IsCancelRequested());
    events.AddProgress(1);
    EXPECT_TRUE(events.IsCancelRequested());
    EXPECT_EQ(events.GetCancelReply(), 7u);
    events.End(0xE3000001);
    // End keeps the request, so a caller can still ask after the operation why it stopped.
    EXPECT_TRUE(events.IsCancelRequested());
    recorder.informationReply = nullptr;
    events.Begin(EVENT_OP_WRITE, 10, true);
    EXPECT_FALSE(events.IsCancelRequested());
}

TEST_F(EventControlTest, RepliesToOtherKindsDoNotCancel)
{
    // Every event is answered with 1, and no progress is sent, so a cancel request could come only
    // from the wrong kind.
    recorder.informationReply = [](const CallbackRecorder::Information&) { return 1u; };
    events.Begin(EVENT_OP_WRITE, 10, true);
    events.AreaNotice(1);
    events.Warning(EVENT_WARNING_ID_REJECTED);
    events.Message(5, "text");
    events.End(0);
    EXPECT_FALSE(events.IsCancelRequested());
}

// An End before Begin and a second End are both dropped. The single one delivered carries the
// operation given to Begin and the result of the first End after it.
TEST_F(EventControlTest, EndIsSentOnceAndOnlyAfterBegin)
{
    events.End(1);
    events.Begin(EVENT_OP_VERIFY, 0, false);
    EXPECT_TRUE(events.IsActive());
    events.End(0xE300010A);
    events.End(2);
    EXPECT_FALSE(events.IsActive());
    auto ends = recorder.OfKind(EVENT_INFO_END);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].a, static_cast<u32>(EVENT_OP_VERIFY));
    EXPECT_EQ(ends[0].b, 0xE300010Au);
    EXPECT_FALSE(ends[0].hasRecord);
}

TEST_F(EventControlTest, NoticesCarryTheirRecordWhileActive)
{
    events.AreaNotice(1);  // inactive: dropped
    events.Begin(EVENT_OP_WRITE, 0, false);
    events.AreaNotice(4);
    events.AreaNotice(4, 0x1000, 0x1000);
    events.AreaNotice(4, 0x1000, 0x1FFF);
    events.OptionNotice(0x21);
    events.SecurityNotice(3);
    events.End(0);
    events.OptionNotice(1);  // inactive again
    auto notices = recorder.OfKind(EVENT_INFO_NOTICE);
    ASSERT_EQ(notices.size(), 5u);
    // The words are the notice type, its value, the number of addresses, then start and end. Equal
    // start and end count as one address, different ones as two, and a notice without addresses
    // has zeros there.
    const std::vector<u32> expected[] = {
        {1, 4, 0, 0, 0}, {1, 4, 1, 0x1000, 0x1000}, {1, 4, 2, 0x1000, 0x1FFF}, {2, 0x21, 0, 0, 0}, {3, 3, 0, 0, 0},
    };
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(notices[i].a, static_cast<u32>(EVENT_OP_WRITE));
        EXPECT_EQ(notices[i].b, expected[i][1]);
        EXPECT_EQ(notices[i].words, expected[i]) << i;
    }
}

TEST_F(EventControlTest, WarningsArriveWithoutAnOperation)
{
    events.Warning(EVENT_WARNING_ID_REJECTED);
    auto warnings = recorder.OfKind(EVENT_INFO_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    // With no operation running, the operation field is 0.
    EXPECT_EQ(warnings[0].a, 0u);
    EXPECT_EQ(warnings[0].b, 0x83000001u);
    EXPECT_FALSE(warnings[0].hasRecord);
}

// Codes up to 9 are delivered whatever the switch says. 0xFFFFFFFF checks that the code is
// compared as unsigned, not as -1.
TEST_F(EventControlTest, MessagesAboveNineNeedTheSwitch)
{
    struct Case {
        bool messageSwitch;
        u32 code;
        bool delivered;
    } cases[] = {
        {false, 1, true}, {false, 5, true}, {false, 9, true}, {false, 10, false},
        {true, 10, true}, {true, 5, true},  {true, 0xFFFFFFFF, true},
    };
    for (const auto& c : cases) {
        recorder.information.clear();
        events.SetMessageSwitch(c.messageSwitch);
        events.Message(c.code, "Connected.");
        auto messages = recorder.OfKind(EVENT_INFO_MESSAGE);
        ASSERT_EQ(messages.size(), c.delivered ? 1u : 0u) << c.messageSwitch << " " << c.code;
        if (c.delivered) {
            EXPECT_EQ(messages[0].b, c.code);
            EXPECT_EQ(messages[0].text, "Connected.");
        }
    }
}

TEST_F(EventControlTest, QueriesPassTheirArgumentsAndReply)
{
    recorder.queryAnswer = std::vector<u8>{1, 2, 3, 4};
    u8 id[4] = {};
    EXPECT_EQ(events.QueryID(1, 4, id), 0u);
    EXPECT_EQ(id[3], 4);
    // The first and last bytes differ from the zeros between them, so a shortened or shifted
    // challenge would show.
    const u8 challenge[16] = {0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5A};
    u8 response[4] = {};
    recorder.queryReply = 9;
    EXPECT_EQ(events.QueryChallengeAndResponse(62, 16, challenge, 4, response), 9u);
    ASSERT_EQ(recorder.queries.size(), 2u);
    const auto& q0 = recorder.queries[0];
    EXPECT_EQ(q0.handle, HANDLE);
    EXPECT_EQ(q0.kind, 0u);
    EXPECT_EQ(q0.a, 1u);
    // The length is that of the answer buffer. The other number is the length of the challenge,
    // which is 0 for an ID query because nothing is passed along.
    EXPECT_EQ(q0.length, 4u);
    EXPECT_EQ(q0.b, 0u);
    EXPECT_TRUE(q0.data.empty());
    const auto& q1 = recorder.queries[1];
    EXPECT_EQ(q1.kind, 1u);
    EXPECT_EQ(q1.a, 62u);
    EXPECT_EQ(q1.length, 4u);
    EXPECT_EQ(q1.b, 16u);
    EXPECT_EQ(q1.data, std::vector<u8>(challenge, challenge + 16));
}

TEST(EventControlWithoutCallbacks, EverythingIsQuietAndQueriesLeaveTheBuffer)
{
    EventControl events;
    EXPECT_FALSE(events.HasQueryCallback());
    events.Begin(EVENT_OP_WRITE, 10, true);
    events.AddProgress(5);
    events.AreaNotice(1, 0, 9);
    events.Warning(EVENT_WARNING_ID_REJECTED);
    events.Message(5, "x");
    events.End(0);
    EXPECT_FALSE(events.IsCancelRequested());
    // Filled with 0xFF to show that nothing is written. A reply of 0 therefore does not prove that
    // an answer was given; HasQueryCallback tells the two apart.
    u8 buffer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(events.QueryID(1, 4, buffer), 0u);
    EXPECT_EQ(events.QueryChallengeAndResponse(50, 0, nullptr, 4, buffer), 0u);
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[3], 0xFF);
}

TEST(EventControlEndOfList, RequestStaysUntilCleared)
{
    EventControl events;
    EXPECT_FALSE(events.IsEndOfListRequested());
    events.RequestEndOfList();
    // Begin clears a cancel request but must leave this one standing until ClearEndOfList.
    events.Begin(EVENT_OP_WRITE, 0, false);
    EXPECT_TRUE(events.IsEndOfListRequested());
    events.ClearEndOfList();
    EXPECT_FALSE(events.IsEndOfListRequested());
}

}  // namespace
