/*
 * Drives the transport calls against a simulated host and checks when bytes really leave and what
 * a failure does. Put calls gather in a 2048-byte buffer, which goes out when the next item would
 * not fit, when a receive is made, or on FlashProtDataForced. The sim object records sends and
 * settings, feeds queued replies and can fail a chosen call of a callback. After a failed host
 * call the transport answers kErrTransport until InitComctrlData starts a new session.
 */
#include <vector>

#include "base/QmxResult.h"
#include "emulib/link/LinkFixture.h"

namespace {

class TransportTest : public LinkFixture {};

std::vector<size_t> SendSizes(const emusim::EmuSim& sim)
{
    std::vector<size_t> sizes;
    for (const auto& s : sim.sends) {
        sizes.push_back(s.size());
    }
    return sizes;
}

TEST_F(TransportTest, AnItemIsNeverSplitAcrossTwoSends)
{
    struct Case {
        uint32_t waiting;
        uint32_t (*put)();
        bool flushes;
    };
    // Rows come in pairs around the 2048-byte limit. A two-byte command after 2046 waiting bytes
    // fills the buffer exactly and nothing is sent; after 2047 it would need 2049, so the 2047
    // bytes go out first and the command waits whole.
    const Case cases[] = {
        {2047, [] { return PutData1(0xAA); }, false},
        {2048, [] { return PutData1(0xAA); }, true},
        {2046, [] { return PutCmd(0x2800); }, false},
        {2047, [] { return PutCmd(0x2800); }, true},
        {2045, [] { return PutData3(0x123456); }, false},
        {2046, [] { return PutData3(0x123456); }, true},
        {2044, [] { return PutData4(0x12345678); }, false},
        {2045, [] { return PutData4(0x12345678); }, true},
    };
    for (const Case& c : cases) {
        // Each case needs an empty buffer, or bytes left waiting by the case before would shift
        // the limit.
        SetUp();
        sim.sends.clear();
        const std::vector<uint8_t> fill(c.waiting, 0);
        ASSERT_EQ(PutDataN(c.waiting, fill.data()), 1u);
        ASSERT_EQ(c.put(), 1u);
        EXPECT_EQ(SendSizes(sim), c.flushes ? std::vector<size_t>{c.waiting} : std::vector<size_t>{})
            << c.waiting << " waiting";
    }
}

TEST_F(TransportTest, LargePayloadLeavesInFullBuffersAndTheRestAtTheFirstReceive)
{
    const std::vector<uint8_t> payload(5000, 0);
    // 5000 bytes make two full buffers of 2048 and a rest of 904, which stays waiting until
    // something forces it out.
    ASSERT_EQ(PutDataN(5000, payload.data()), 1u);
    EXPECT_EQ(SendSizes(sim), (std::vector<size_t>{2048, 2048}));

    sim.Discard();  // the emulator's answers to the filler
    sim.Queue({0x42});
    uint8_t byte = 0;
    ASSERT_EQ(GetData1(&byte), 1u);
    EXPECT_EQ(SendSizes(sim), (std::vector<size_t>{2048, 2048, 904}));
    EXPECT_EQ(byte, 0x42);

    sim.Queue({0x43});
    ASSERT_EQ(GetData1(&byte), 1u);
    EXPECT_EQ(sim.sends.size(), 3u) << "nothing waiting: no send call";
}

TEST_F(TransportTest, ValuesAreAssembledHighByteFirstWithoutSignSpreading)
{
    // 0xFF and 0x80 have their top bit set, so a signed byte in the assembly would spread ones
    // into the higher bits of the result.
    sim.Queue({0x12, 0x34, 0x56, 0xFF, 0x80, 0x89, 0xAB, 0xCD, 0xEF});
    uint32_t v24 = 0;
    uint16_t v16 = 0;
    uint32_t v32 = 0;
    ASSERT_EQ(GetData3(&v24), 1u);
    ASSERT_EQ(GetData2(&v16), 1u);
    ASSERT_EQ(GetData4(&v32), 1u);
    EXPECT_EQ(v24, 0x00123456u);
    EXPECT_EQ(v16, 0xFF80u);
    EXPECT_EQ(v32, 0x89ABCDEFu);

    // The value has 32 bits but the item only three bytes: the top byte 0xAB is dropped and 0x12
    // goes out first.
    ASSERT_EQ(PutData3(0xAB123456), 1u);
    ASSERT_EQ(PutData2(0xFF80), 1u);
    ASSERT_EQ(FlashProtDataForced(), 1u);
    EXPECT_EQ(sim.sends.back(), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0xFF, 0x80}));
}

TEST_F(TransportTest, AFailedReceiveLatchesUntilTheNextSessionStart)
{
    // failAt holds the number of the call that fails, counted from 1. The failing call itself
    // returns 0; the calls after it return kErrTransport without reaching the host.
    sim.failAt[emusim::Callback::Receive] = 1;
    sim.Queue({1, 2, 3, 4});
    uint16_t value = 0x5555;
    EXPECT_EQ(GetData2(&value), 0u);
    EXPECT_EQ(value, 0x5555) << "output left unwritten";

    const int receives = sim.calls[emusim::Callback::Receive];
    EXPECT_EQ(GetData2(&value), qmx::kErrTransport);
    EXPECT_EQ(FlashProtDataForced(), qmx::kErrTransport);
    EXPECT_EQ(SetCOMTimeOut(30), qmx::kErrTransport);
    EXPECT_EQ(sim.calls[emusim::Callback::Receive], receives) << "no host call while latched";
    EXPECT_EQ(sim.calls[emusim::Callback::TimeOut], 0);

    InitComctrlData();
    EXPECT_EQ(GetData2(&value), 1u);
}

TEST_F(TransportTest, AFailedSendDiscardsTheBufferAndLatches)
{
    sim.failAt[emusim::Callback::Send] = 1;
    // The command is only buffered here, so PutCmd succeeds. The send takes place inside the
    // GetData1 below, and that is where the failure shows.
    ASSERT_EQ(PutCmd(0x2800), 1u);
    uint8_t byte = 0;
    EXPECT_EQ(GetData1(&byte), 0u);
    EXPECT_EQ(GetData1(&byte), qmx::kErrTransport);
    InitComctrlData();
    sim.Queue({0});
    ASSERT_EQ(GetData1(&byte), 1u);
    EXPECT_TRUE(sim.sends.empty()) << "the discarded command never went out";
}

TEST_F(TransportTest, HostSettingsFailAndLatch)
{
    // Settings report success as 0, unlike the put and get calls, which return 1. A refused
    // setting gives kErrTransport at once.
    EXPECT_EQ(SetCOMTimeOut(30), 0u);
    EXPECT_EQ(SetCOMTransferSize(8192), 0u);
    EXPECT_EQ(sim.hostTimeouts, std::vector<unsigned long>{30});
    sim.failAt[emusim::Callback::TransferSize] = 2;
    EXPECT_EQ(SetCOMTransferSize(1024), qmx::kErrTransport);
    EXPECT_EQ(SetCOMTimeOut(30), qmx::kErrTransport);
}

TEST_F(TransportTest, BulkPreReadIsCappedAndAsksForAtMost4096BytesPerCall)
{
    sim.Queue(std::vector<uint8_t>(200000, 0x5A));
    ASSERT_EQ(flashProtDataRcvDataN(200000), 1u);
    // The pre-read stops at 131072 bytes, which is 32 calls of 4096, although 200000 were asked
    // for and are queued. The call still succeeds and the other 68928 bytes stay with the host.
    EXPECT_EQ(sim.calls[emusim::Callback::ReceiveBulk], 32);
    EXPECT_EQ(sim.Pending(), 200000u - 131072u);
    ASSERT_EQ(flashProtDataRcvDataN(10), 1u);
    EXPECT_EQ(sim.calls[emusim::Callback::ReceiveBulk], 32) << "unread bytes are still buffered";
}

TEST_F(TransportTest, ABulkCountOfNothingOrMoreThanAskedIsAFailure)
{
    // A call asks for 4096 bytes at most, so 4097 is the smallest count that claims more than was
    // requested.
    for (long reported : {0L, 4097L}) {
        SetUp();
        sim.Queue(std::vector<uint8_t>(8192, 0));
        sim.bulkCount = reported;
        EXPECT_EQ(flashProtDataRcvDataN(8192), 0u) << reported;
        uint8_t byte = 0;
        EXPECT_EQ(GetData1(&byte), qmx::kErrTransport) << "latched after count " << reported;
    }
}

TEST_F(TransportTest, SingleBulkReceiveRestoresTheConfiguredTransferSize)
{
    sim.Queue(std::vector<uint8_t>(100, 1));
    std::vector<uint8_t> data(100);
    EXPECT_EQ(GetDataN_H(100, data.data()), 1u);
    // The host is set to the exact size of the block for one receive and put back to 8192
    // afterwards, even when that receive fails.
    EXPECT_EQ(sim.hostTransferSizes, (std::vector<unsigned long>{100, 8192}));

    sim.failAt[emusim::Callback::ReceiveBulk] = 2;
    EXPECT_EQ(GetDataN_H(100, data.data()), 0u);
    EXPECT_EQ(sim.hostTransferSizes, (std::vector<unsigned long>{100, 8192, 100, 8192}));
}

TEST_F(TransportTest, SingleBulkReceiveWithoutTheBulkCallbackIsAFailedReceive)
{
    SetCOMFuncAddr(S::SendBlock, S::ReceiveBlock, nullptr, S::ReceivePolling, S::SetTimeOut, S::Lock, S::UnLock,
                   S::SetTransferSize);
    sim.Queue(std::vector<uint8_t>(100, 1));
    std::vector<uint8_t> data(100, 7);
    EXPECT_EQ(GetDataN_H(100, data.data()), 0u);
    EXPECT_EQ(data, std::vector<uint8_t>(100, 7));
    EXPECT_EQ(sim.hostTransferSizes, (std::vector<unsigned long>{100, 8192})) << "the size is restored all the same";
    uint8_t byte = 0;
    EXPECT_EQ(GetData1(&byte), qmx::kErrTransport) << "latched like any failed receive";
}

TEST_F(TransportTest, PollingTellsWhetherRepliesWait)
{
    uint32_t waiting = 7;
    ASSERT_EQ(ReceiveCheck(&waiting), 1u);
    EXPECT_EQ(waiting, 0u);
    sim.Queue({1});
    ASSERT_EQ(ReceiveCheck(&waiting), 1u);
    EXPECT_EQ(waiting, 1u);
    // Two polls were made above, so the third is the one that fails. The null pointer below relies
    // on a latched call returning before it writes its output.
    sim.failAt[emusim::Callback::Polling] = 3;
    EXPECT_EQ(ReceiveCheck(&waiting), 0u);
    EXPECT_EQ(GetData1(nullptr), qmx::kErrTransport);
}

}  // namespace
