/*
 * Stands in for the platform serial port: line changes and transfers are written to a log as text,
 * and received bytes come from a queue that the test fills beforehand. RecordingComFactory hands
 * Make to AbstractCom, so ports made through it are RecordingCom objects, which a test reaches
 * through the static latest pointer. Failures are switched on by fields such as openResult and
 * failLines. A call is logged before its switch is looked at, so a refused call still shows in the
 * log.
 */
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "api/core/Result.h"
#include "link/AbstractCom.h"

// A serial port that records every line change and byte, for the parts a
// pseudo-terminal cannot show (parity, modem lines, break, refused opens).
// Events go to `log` in call order; a test can share that log with its clock.
class RecordingCom : public AbstractCom {
public:
    RecordingCom() { latest = this; }
    ~RecordingCom() override
    {
        // A newer port may have taken over latest, so a port clears the pointer only while it
        // still points to itself.
        if (latest == this) latest = nullptr;
    }

    u32 Open(const std::string& port, u32 rate, eParity parity, eStopBits stopBits, bool rts, bool dtr) override
    {
        // Enum and bool values are logged as numbers: port COM3 at 9600 with parity 0, stop bits
        // 0, RTS on and DTR off reads "open COM3 9600 p0 s0 rts1 dtr0".
        Note("open " + port + " " + std::to_string(rate) + " p" + std::to_string(parity) + " s" +
             std::to_string(stopBits) + " rts" + std::to_string(rts) + " dtr" + std::to_string(dtr));
        if (openResult != 0) return SetResult(openResult, "refused");
        open = true;
        this->parity = parity;
        this->rts = rts;
        this->dtr = dtr;
        return SetResult(0);
    }
    void Close() override
    {
        // Closing twice logs "close" once, because the first call has already cleared open.
        if (!open) return;
        Note("close");
        open = false;
    }
    bool IsOpen() override { return open; }
    void ClearBuffer() override { Note("clear"); }
    void DiscardInput() override { Note("discard"); }
    void DiscardInputFor(u32 milliseconds) override { Note("discard " + std::to_string(milliseconds)); }
    void SetTimeout(u32 milliseconds) override { timeout = milliseconds; }
    u32 GetTimeout() override { return timeout; }
    bool SetBaudrate(u32 rate) override
    {
        Note("rate " + std::to_string(rate));
        if (failRate) return false;
        this->rate = rate;
        return true;
    }
    bool SetParity(eParity parity) override
    {
        Note("parity " + std::to_string(parity));
        this->parity = parity;
        return true;
    }
    void SetDataWait(u32 microseconds) override { dataWait = microseconds; }
    bool SetRTS(bool asserted) override
    {
        Note(std::string("rts ") + (asserted ? "1" : "0"));
        if (failLines) return false;
        rts = asserted;
        return true;
    }
    bool SetDTR(bool asserted) override
    {
        Note(std::string("dtr ") + (asserted ? "1" : "0"));
        if (failLines) return false;
        dtr = asserted;
        return true;
    }
    bool SetBreak(bool on) override
    {
        Note(std::string("break ") + (on ? "1" : "0"));
        if (failLines) return false;
        breakOn = on;
        return true;
    }
    u32 Send(u32 length, const u8* bytes) override
    {
        Note("send " + std::to_string(length));
        // Bytes of successive calls are joined in sent; how they were split can be seen only from
        // the lengths in the log.
        sent.insert(sent.end(), bytes, bytes + length);
        return SetResult(0);
    }
    // Hands out the queued reply bytes; too few is a time-out with what there was.
    u32 Recv(u32 length, u8* buffer) override
    {
        Note("recv " + std::to_string(length));
        for (u32 i = 0; i < length; ++i) {
            // Bytes handed out before the time-out are used up: with 2 queued and 3 asked for,
            // both land in buffer and the queue is empty when TIMEOUT is returned.
            if (reply.empty()) return SetResult(qvlerr::TIMEOUT);
            buffer[i] = reply.front();
            reply.pop_front();
        }
        return SetResult(0);
    }

    void Note(const std::string& event) { log->push_back(event); }

    static AbstractCom* Make() { return new RecordingCom(); }
    static inline RecordingCom* latest = nullptr;

    std::vector<std::string> ownLog;
    // A log put here in place of ownLog must outlive the port's last logged call.
    std::vector<std::string>* log = &ownLog;
    u32 openResult = 0;
    bool failRate = false;
    bool failLines = false;
    bool open = false;
    bool rts = false;
    bool dtr = false;
    bool breakOn = false;
    eParity parity = PARITY_NONE;
    u32 rate = 0;
    u32 timeout = 5000;
    u32 dataWait = 0;
    std::vector<u8> sent;
    std::deque<u8> reply;
};

// Puts RecordingCom in place of the platform port for the lifetime of the object.
class RecordingComFactory {
public:
    RecordingComFactory() { AbstractCom::SetFactory(&RecordingCom::Make); }
    ~RecordingComFactory() { AbstractCom::SetFactory(nullptr); }
    // A copy's destructor would reset the factory while the first object still relies on it.
    RecordingComFactory(const RecordingComFactory&) = delete;
    RecordingComFactory& operator=(const RecordingComFactory&) = delete;
};
