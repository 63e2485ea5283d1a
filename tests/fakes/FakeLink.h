/*
 * Every byte sent passes through SendRecv, which records it, hands it to the device function and
 * queues the answer for this or a later read. The other calls of the link succeed without effect,
 * or note their argument and return a result the test can set. Public fields serve both as
 * settings made before a call and as records to check after it.
 */
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

#include "api/core/Result.h"
#include "link/AbstractDriver.h"

// An in-memory link: what the library sends goes to a device model, whose
// answers queue up for the library's reads. A read the queue cannot serve
// fails at once with a time-out, as a silent device would. With `burst` on,
// SendRecvBurst keeps the emulator link's contract.
class FakeLink : public AbstractDriver {
public:
    using Device = std::function<std::vector<u8>(const std::vector<u8>& chunk)>;

    explicit FakeLink(Device device = nullptr) : device_(std::move(device)) {}

    void SetDevice(Device device) { device_ = std::move(device); }
    // Bytes the device sends unasked, for the next reads.
    void Inject(const std::vector<u8>& bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }

    u32 GetType() const override { return tool; }
    u32 GetInterfaceType() const override { return interfaceType; }
    bool IsSupportedBaudrate(u32 rate) const override { return rate <= highestRate; }
    u32 Open(const char*, u32, u32) override { return SetResult(0); }
    u32 Close(u32) override { return SetResult(0); }
    u32 GetCommStatus(tag_QVL_CommStatus*) const override { return SetResult(0); }
    u32 GetTargetStatus(tag_QVL_TargetStatus*) const override { return SetResult(0); }
    u32 SetPowerSupply(u16) override { return SetResult(0); }
    u32 SetIO(u32, u32) override { return SetResult(0); }
    u32 GetIO(u32*, u32*) const override { return SetResult(0); }
    u32 SetReset(u8) override { return SetResult(0); }
    u32 GetReset(u8*) const override { return SetResult(0); }
    u32 RunModeEntry(u8, const u16*) override { return SetResult(0); }
    u32 EnableCommPort(bool) override { return SetResult(0); }
    u32 SetTimeout(u32 milliseconds) override
    {
        // Zero selects the default of 5000 ms, and the list records the time-out in effect, not
        // the argument.
        timeout = milliseconds != 0 ? milliseconds : 5000;
        timeouts.push_back(timeout);
        return SetResult(setTimeoutResult);
    }
    u32 GetTimeout() const override { return timeout; }
    u32 SetBaudrate(u32 rate) override
    {
        baudrates.push_back(rate);
        return SetResult(setBaudrateResult);
    }
    // Either half may be left out: a send length of 0 only reads what is queued, and a receive
    // length of 0 only sends and leaves the answer for later reads.
    u32 SendRecv(const u8* send, u32 sendLength, u8* recv, u32 recvLength) override
    {
        SetResult(0);
        if (sendLength != 0) {
            std::vector<u8> chunk(send, send + sendLength);
            sent.insert(sent.end(), chunk.begin(), chunk.end());
            // Recorded before the device function runs, so that function can already see the chunk
            // in the records.
            frames.push_back(chunk);
            if (device_) {
                const std::vector<u8> answer = device_(chunk);
                pending_.insert(pending_.end(), answer.begin(), answer.end());
            }
        }
        if (recvLength == 0) return 0;
        ++reads;
        // A read is served whole or not at all. With 3 bytes queued and 4 wanted, the 3 are thrown
        // away as well, so they cannot be taken for the start of the next answer.
        if (pending_.size() < recvLength) {
            pending_.clear();
            return SetResult(qvlerr::TIMEOUT);
        }
        std::copy(pending_.begin(), pending_.begin() + recvLength, recv);
        pending_.erase(pending_.begin(), pending_.begin() + recvLength);
        return 0;
    }
    u32 GetTransferSize() const override { return 1024; }
    void SetDataWait(u32 microseconds) override { dataWait = microseconds; }
    void SetFrameWait(u32 microseconds) override { frameWait = microseconds; }
    void SetMode(u32, u32) override { SetResult(0); }
    void ClearBuffer() override { pending_.clear(); }

    // Sends the kind-A frames one by one and compares each answer with the
    // expected one; the first that differs stays in the buffer.
    u32 SendRecvBurst(const u8* send, u32 sendLength, u8* recv, u32* recvLength, u16 unit,
                      const u8* expected) override
    {
        // With the switch off the base class handles the burst, and the burst counter stays as it
        // is.
        if (!burst) return AbstractDriver::SendRecvBurst(send, sendLength, recv, recvLength, unit, expected);
        ++bursts;
        // Every answer in a burst has this one length, and expected must hold as many bytes.
        const u32 want = *recvLength;
        u32 at = 0;
        while (at + 3 <= sendLength) {
            // Bytes 1 and 2 of a frame hold its length, high byte first, and 5 more bytes surround
            // that content: 00 10 gives 16 + 5 = 21 bytes to send.
            const u32 length = ((u32{send[at + 1]} << 8) | send[at + 2]) + 5;
            std::vector<u8> answer(want);
            const u32 result = SendRecv(send + at, length, answer.data(), want);
            // A failed exchange ends the burst at once; the later frames are not sent and the
            // caller's length stays unchanged.
            if (result != 0) return result;
            at += length;
            // On a difference the length keeps its value, which tells the caller that recv holds
            // an answer. Only a burst whose answers all match sets it to 0. Both cases return
            // success, so the caller has to look at the length.
            if (!std::equal(answer.begin(), answer.end(), expected)) {
                std::copy(answer.begin(), answer.end(), recv);
                return SetResult(0);
            }
        }
        *recvLength = 0;
        return SetResult(0);
    }

    u32 tool = TOOL_SERIAL;
    u32 interfaceType = 2;
    u32 highestRate = 0xFFFFFFFF;  // the fastest rate the link accepts
    u32 timeout = 5000;
    u32 setTimeoutResult = 0;
    u32 setBaudrateResult = 0;
    u32 dataWait = 0;
    u32 frameWait = 0;
    bool burst = false;
    u32 bursts = 0;
    u32 reads = 0;
    std::vector<u32> timeouts;
    std::vector<u32> baudrates;
    // All sent bytes run together here, while frames keeps one entry for each SendRecv call that
    // sent something.
    std::vector<u8> sent;
    std::vector<std::vector<u8>> frames;

private:
    Device device_;
    // Bytes the device has answered but the library has not read yet; they carry over from one
    // call to the next until they are read, cleared or dropped by a time-out.
    std::deque<u8> pending_;
};
