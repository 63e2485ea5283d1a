// The boot firmware model behind a probe whose device answers one command
// twice, or late, and the check that no call takes an answer that belongs to
// another: the same through every transport.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceRoundTrip.h"
#include "FakeClockPal.h"
#include "core/ITessaroTrustZone.h"
#include "core/TessaroTrustZone.h"
#include "sim/TrustZoneBootSim.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class StaleAnswerLine {
public:
    enum class Fault { TWICE, LATE };

    StaleAnswerLine(FakeClockPal& clock, void (*toHost)(const std::uint8_t*, std::uint32_t))
        : clock_(clock), toHost_(toHost)
    {
    }

    // The model behind the line; a fresh one starts a fresh line.
    void attach(TrustZoneBootSim& device)
    {
        device_ = &device;
        armed_ = false;
        due_.clear();
        syncDelayMs_ = std::exchange(nextSyncDelayMs_, 0);
    }
    // The next command packet with this code is answered twice, or delayMs
    // after it arrived.
    void arm(std::uint8_t command, Fault fault, std::uint64_t delayMs = 0)
    {
        command_ = command;
        fault_ = fault;
        delayMs_ = delayMs;
        armed_ = true;
    }
    // On the next line attached, every answer to the baud-rate
    // synchronisation comes delayMs after the zeros it answers.
    void armSync(std::uint64_t delayMs) { nextSyncDelayMs_ = delayMs; }

    // What the host sent, for the stand-in's target hook.
    static void receive(void* context, const std::uint8_t* bytes, std::uint32_t length)
    {
        static_cast<StaleAnswerLine*>(context)->fromHost(bytes, length);
    }
    // The stand-in is about to look for the device's bytes; a read that may
    // wait (a UART read with its time-out) waits for a late answer.
    static void reading(void* context, std::uint32_t timeoutMs)
    {
        static_cast<StaleAnswerLine*>(context)->deliver(timeoutMs);
    }
    static void readingNow(void* context) { reading(context, 0); }

private:
    struct Due {
        std::uint64_t at;
        std::vector<std::uint8_t> bytes;
    };

    void fromHost(const std::uint8_t* bytes, std::uint32_t length)
    {
        const std::size_t before = device_->received.size();
        const bool zeros = length > 0 && std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; });
        device_->Receive(bytes, length);
        std::vector<std::uint8_t> answer(device_->Pending());
        device_->Take(answer.data(), answer.size());
        if (answer.empty()) return;
        // A 32-bit mailbox carries whole words: each answer ends on one.
        if (device_->wordMailbox) answer.resize((answer.size() + 3) / 4 * 4, 0);
        const bool hit = armed_ && device_->received.size() > before && device_->received.back().start == 0x01 &&
                         device_->received.back().command == command_;
        if (hit) armed_ = false;
        if (hit && fault_ == Fault::LATE) {
            due_.push_back({clock_.now + delayMs_, answer});
            return;
        }
        if (zeros && syncDelayMs_ > 0 && device_->received.size() == before) {
            due_.push_back({std::max(clock_.now + syncDelayMs_, due_.empty() ? 0 : due_.back().at), answer});
            return;
        }
        send(answer);
        if (hit) send(answer);
    }

    // The device answers in order: behind a late answer, the next waits.
    void send(const std::vector<std::uint8_t>& answer)
    {
        if (!due_.empty()) {
            due_.push_back({due_.back().at, answer});
            return;
        }
        toHost_(answer.data(), static_cast<std::uint32_t>(answer.size()));
    }

    void deliver(std::uint32_t timeoutMs)
    {
        if (!due_.empty() && due_.front().at > clock_.now && timeoutMs > 0) {
            clock_.now = std::min(due_.front().at, clock_.now + timeoutMs);
        }
        while (!due_.empty() && due_.front().at <= clock_.now) {
            toHost_(due_.front().bytes.data(), static_cast<std::uint32_t>(due_.front().bytes.size()));
            due_.pop_front();
        }
    }

    FakeClockPal& clock_;
    void (*toHost_)(const std::uint8_t*, std::uint32_t);
    TrustZoneBootSim* device_ = nullptr;
    bool armed_ = false;
    std::uint8_t command_ = 0;
    Fault fault_ = Fault::TWICE;
    std::uint64_t delayMs_ = 0;
    std::uint64_t syncDelayMs_ = 0;
    std::uint64_t nextSyncDelayMs_ = 0;
    std::deque<Due> due_;
};

// A LYX5 device whose lifecycle, protection and authentication codes all
// differ, so that an answer taken for another query shows.
inline void prepareDistinctLyx5(TrustZoneBootSim& device)
{
    prepareLyx5(device);
    device.pl = 3;
    device.boundaries = {0, 0, 0, 96, 0, 8, 0, 0, 0, 0};
}

// The queries of a status display. Each one that succeeds reports the
// device's own values; with allSucceed, every one succeeds.
inline void expectOwnAnswers(ITessaroTrustZone& tz, const TrustZoneBootSim& device, bool allSucceed)
{
    std::string err;
    HALO_DLM_STATE state = HALO_DLM_STATE::UNKNOWN;
    HALO_DBG_LEVEL debug = HALO_DBG_LEVEL::UNKNOWN;
    const bool dlm = tz.getCurrentDLM(state, debug, err);
    if (dlm) {
        EXPECT_EQ(TessaroTrustZone::getDlmCodeFromDlmState(state), device.dlm) << "lifecycle state";
    }
    EXPECT_TRUE(dlm || !allSucceed) << err;
    HALO_PROT_LEVEL pl = HALO_PROT_LEVEL::PL2;
    HALO_AUTH_LEVEL al = HALO_AUTH_LEVEL::AL2;
    const bool levels = tz.getCurrentProtAndAuthLevel(pl, al, err);
    if (levels) {
        EXPECT_EQ(TessaroTrustZone::getProtectionLevelCode(pl), device.pl) << "protection level";
        EXPECT_EQ(TessaroTrustZone::getAuthenticationLevelCode(al), device.al) << "authentication level";
    }
    EXPECT_TRUE(levels || !allSucceed) << err;
    HALO_IDAU_REGION region;
    const bool idau = tz.getCurrentIDAU(region, err);
    if (idau) {
        EXPECT_EQ(region.codeFlashSecure, 96u) << "boundaries";
        EXPECT_EQ(region.dataFlashSecure, 8u) << "boundaries";
    }
    EXPECT_TRUE(idau || !allSucceed) << err;
}

// One run of the console: a first action meets the device's fault, then
// two status displays follow on the same connection.
struct StaleAnswerCase {
    const char* name;
    std::uint8_t command;
    StaleAnswerLine::Fault fault;
    bool transition;  // the first action moves the lifecycle state, else it shows the status
    std::uint64_t delayMs;  // of a late reply
    std::uint8_t dlm = 1;   // the device's lifecycle code: CM, from which a transition to OEM is allowed
};

// A reply 0.3 s after the exchange's time-out has passed, within the second
// after a failed exchange in which what still arrives is read off.
inline constexpr std::uint64_t LATE_REPLY_MS = 120000 + 300;
// A reply after that second, while the next packet waits for its own.
inline constexpr std::uint64_t LATE_PAST_READ_OFF_MS = 120000 + 1500;

inline const std::vector<StaleAnswerCase>& staleAnswerCases()
{
    using Fault = StaleAnswerLine::Fault;
    static const std::vector<StaleAnswerCase> cases = {
        {"protection level answered twice within one status", 0x73, Fault::TWICE, false, 0},
        {"lifecycle change answered twice before its read-back", 0x71, Fault::TWICE, true, 0},
        {"lifecycle state answered late", 0x2C, Fault::LATE, false, LATE_REPLY_MS},
        {"lifecycle change answered late, the next action after it", 0x71, Fault::LATE, true, LATE_REPLY_MS},
        // In SSD, whose code would pass as a protection level.
        {"lifecycle state answered while the protection level waits", 0x2C, Fault::LATE, false, LATE_PAST_READ_OFF_MS,
         2},
        {"lifecycle change answered while the next action's query waits", 0x71, Fault::LATE, true,
         LATE_PAST_READ_OFF_MS},
    };
    return cases;
}

// connect gives a connected object over a fresh line to the device.
inline void expectNoStaleAnswerTaken(const std::function<ITessaroTrustZone&(TrustZoneBootSim&)>& connect,
                                     StaleAnswerLine& line)
{
    for (const StaleAnswerCase& c : staleAnswerCases()) {
        SCOPED_TRACE(c.name);
        TrustZoneBootSim device;
        prepareDistinctLyx5(device);
        device.dlm = c.dlm;
        ITessaroTrustZone& tz = connect(device);
        line.arm(c.command, c.fault, c.delayMs);
        std::string err;
        if (c.transition) {
            const bool moved = tz.setDLMState(HALO_DLM_STATE::OEM, err);
            // A doubled answer is still an answer: the action stands.
            EXPECT_EQ(moved, c.fault == StaleAnswerLine::Fault::TWICE) << err;
            EXPECT_EQ(device.dlm, 4);
        } else {
            expectOwnAnswers(tz, device, c.fault == StaleAnswerLine::Fault::TWICE);
        }
        expectOwnAnswers(tz, device, true);
        expectOwnAnswers(tz, device, true);
    }
}

// A device slow to answer the synchronisation: each answer comes 50 ms after
// the attempt it answers gave up, the first during the second attempt. The
// answer left over for the second is no boot code: the connection reads the
// device's own and serves a status. connect gives a connected object over a
// fresh line to the device.
inline void expectOwnBootCodeAfterLateSync(const std::function<ITessaroTrustZone&(TrustZoneBootSim&)>& connect,
                                           StaleAnswerLine& line)
{
    constexpr std::uint64_t LATE_SYNC_MS = 300 + 50;
    TrustZoneBootSim device;
    prepareDistinctLyx5(device);
    line.armSync(LATE_SYNC_MS);
    ITessaroTrustZone& tz = connect(device);
    expectOwnAnswers(tz, device, true);
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
