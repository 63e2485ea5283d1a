/*
 * Connects AbstractUsb's transport calls directly to a simulator the caller owns and must keep
 * alive, under a fixed device name.
 */
#pragma once

#include <string>

#include "link/AbstractUsb.h"
#include "sim/EmulatorSim.h"

// An emulator transport wired straight to the simulator, for the command
// layers above the USB device.
class SimUsb : public AbstractUsb {
public:
    explicit SimUsb(EmulatorSim& sim) : sim_(sim) {}

    u32 Find(const std::string&, std::string& name) override
    {
        name = "SIM 1";
        return 0;
    }
    u32 Open(const std::string&) override { return 0; }
    void Close() override {}
    bool SetTimeout(u32) override { return true; }
    bool Send(u32 length, const u8* bytes) override
    {
        if (failSend) return false;
        sim_.Out(bytes, static_cast<int>(length));
        return true;
    }
    bool Recv(u32 length, u8* buffer) override
    {
        // One In call may return fewer bytes than asked, so the loop goes on until the buffer is
        // full. A zero or negative count ends it with false.
        for (u32 got = 0; got < length;) {
            const int n = sim_.In(buffer + got, static_cast<int>(length - got));
            if (n <= 0) return false;
            got += static_cast<u32>(n);
        }
        return true;
    }
    std::string GetName() const override { return "1"; }

    bool failSend = false;

private:
    EmulatorSim& sim_;
};
