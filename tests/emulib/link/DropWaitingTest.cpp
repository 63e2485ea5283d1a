#include <functional>
#include <map>
#include <vector>

#include "base/Variant.h"
#include "emulib/link/LinkFixture.h"

// Before a command, what has already come is dropped without a wait: in the
// Windows build first what its receive buffer holds. Then what the host's
// polling says has come is read off, as the build receives (byte by byte,
// or in bulk transfers into the receive buffer), all of it up to the limit
// in bytes; more latches the link. A poll that fails drops nothing and
// latches nothing; a latched link, and a host without polling or without
// the build's receive, are not asked.
namespace {

using emusim::Callback;

constexpr Callback kReceive = qmx::kWindowsBuild ? Callback::ReceiveBulk : Callback::Receive;

class DropWaitingTest : public LinkFixture {};

// Host calls of the two bodies: byte by byte, and in bulk transfers.
struct Calls {
    int bytewise;
    int bulk;
    int Here() const { return qmx::kWindowsBuild ? bulk : bytewise; }
};

TEST_F(DropWaitingTest, WhatWaitsBeforeACommandIsDroppedUpToTheLimit)
{
    struct Case {
        const char* what;
        std::function<void(emusim::EmuSim&)> before;
        bool result;
        size_t pending;
        Calls polls;
        Calls receives;
        bool latched;
    };
    const auto transfersOf30 = [](emusim::EmuSim& s, size_t bytes) {
        s.bulkTransfer = 30;
        s.Queue(std::vector<uint8_t>(bytes, 1));
    };
    const Case cases[] = {
        {"nothing waits", [](emusim::EmuSim&) {}, true, 0, {1, 1}, {0, 0}, false},
        {"the limit's bytes", [](emusim::EmuSim& s) { s.Queue(std::vector<uint8_t>(100, 1)); }, true, 0, {101, 2},
         {100, 1}, false},
        {"one more", [](emusim::EmuSim& s) { s.Queue(std::vector<uint8_t>(101, 1)); }, false, 1, {101, 2}, {100, 1},
         true},
        {"the limit's bytes in transfers of 30", [&](emusim::EmuSim& s) { transfersOf30(s, 100); }, true, 0,
         {101, 5}, {100, 4}, false},
        {"one more in transfers of 30", [&](emusim::EmuSim& s) { transfersOf30(s, 101); }, false, 1, {101, 5},
         {100, 4}, true},
        {"bytes without end", [](emusim::EmuSim& s) { s.noise = 0; }, false, 0, {101, 2}, {100, 1}, true},
        {"the rest of a reply read in part, and more after it",
         [](emusim::EmuSim& s) {
             s.Queue({1, 2, 3});
             uint8_t byte = 0;
             ASSERT_EQ(GetData1(&byte), 1u);
             s.Queue(std::vector<uint8_t>(5, 4));
         },
         true, 0, {8, 2}, {7, 1}, false},
        {"a receive that fails",
         [](emusim::EmuSim& s) {
             s.Queue({1});
             s.failAt[kReceive] = s.calls[kReceive] + 1;
         },
         false, 1, {1, 1}, {1, 1}, true},
        {"a poll that fails",
         [](emusim::EmuSim& s) {
             s.Queue({1});
             s.failAt[Callback::Polling] = s.calls[Callback::Polling] + 1;
         },
         true, 1, {1, 1}, {0, 0}, false},
        {"latched",
         [](emusim::EmuSim& s) {
             s.Queue({1});
             LatchComError();
         },
         true, 1, {0, 0}, {0, 0}, true},
        {"no polling callback",
         [](emusim::EmuSim& s) {
             s.Queue({1});
             SetCOMFuncAddr(S::SendBlock, S::ReceiveBlock, S::ReceiveBlockH, nullptr, S::SetTimeOut, S::Lock,
                            S::UnLock, S::SetTransferSize);
         },
         true, 1, {0, 0}, {0, 0}, false},
        {"no receive callback of the build",
         [](emusim::EmuSim& s) {
             s.Queue({1});
             SetCOMFuncAddr(S::SendBlock, qmx::kWindowsBuild ? &S::ReceiveBlock : nullptr,
                            qmx::kWindowsBuild ? nullptr : &S::ReceiveBlockH, S::ReceivePolling, S::SetTimeOut,
                            S::Lock, S::UnLock, S::SetTransferSize);
         },
         true, 1, {0, 0}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.Discard();
        sim.failAt.clear();
        sim.bulkTransfer.reset();
        SetUp();
        c.before(sim);
        std::map<Callback, int> calls = sim.calls;
        EXPECT_EQ(DropWaiting(100), c.result);
        EXPECT_EQ(sim.Pending(), c.pending);
        EXPECT_EQ(sim.calls[Callback::Polling] - calls[Callback::Polling], c.polls.Here());
        EXPECT_EQ(sim.calls[kReceive] - calls[kReceive], c.receives.Here());
        EXPECT_EQ(ComErrorLatched(), c.latched);
        sim.noise.reset();
        if (!c.latched && c.pending == 0) {
            sim.Queue({0x42});
            uint8_t byte = 0;
            ASSERT_EQ(GetData1(&byte), 1u);
            EXPECT_EQ(byte, 0x42) << "nothing of what was dropped is read";
        }
    }
}

}  // namespace
