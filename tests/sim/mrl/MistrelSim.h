#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "api/core/Types.h"

namespace sim {

// The SDK programming firmware of an MRLKx device as it runs in target RAM
// behind a debug probe, from the device side. It answers through a mailbox
// of fixed RAM addresses: once started it puts 'Z' in the status byte; each
// time the host writes a non-zero action byte it works the action on a SPI
// flash or its OTP store, puts the answer code in the status byte and
// clears the action byte. Fields are little-endian, as the core stores them.
class MistrelSim {
public:
    static constexpr u32 ACTION = 0x07FC3C00, LENGTH = 0x07FC3C02, ADDRESS = 0x07FC3C04, STATUS = 0x07FC3C08,
                         ERROR = 0x07FC3C0C, DATA = 0x07FC4000;
    static constexpr u8 READY = 'Z', DONE_WITH_DATA = 0x82, DONE = 0x83, FAILED = 0x84;

    using Read = std::function<void(u32 address, u8* bytes, u32 count)>;
    using Write = std::function<void(u32 address, const u8* bytes, u32 count)>;

    MistrelSim(Read read, Write write, u32 flashSize, u32 sectorSize)
        : flash(flashSize, 0xFF), sectorSize_(sectorSize), read_(std::move(read)), write_(std::move(write))
    {
    }

    // The core is let go: the firmware starts and reports itself ready.
    void Start()
    {
        started = true;
        Put8(STATUS, READY);
    }

    // A host write landed; only the action byte starts work.
    void Written(u32 address, u32 count)
    {
        if (!started || address > ACTION || address + count <= ACTION) return;
        u8 action = 0;
        read_(ACTION, &action, 1);
        if (action == 0) return;
        u8 b[6] = {};
        read_(LENGTH, b, 2);
        const u32 length = b[0] | b[1] << 8;
        read_(ADDRESS, b, 4);
        const u32 at = b[0] | b[1] << 8 | b[2] << 16 | u32{b[3]} << 24;
        actions.push_back(action);
        const u8 answer = Execute(action, length, at);
        Put8(ACTION, 0);
        Put8(STATUS, answer);
    }

    static void OnGo(void* self) { static_cast<MistrelSim*>(self)->Start(); }
    static void OnWrite(void* self, u32 address, u32 count) { static_cast<MistrelSim*>(self)->Written(address, count); }

    std::vector<u8> flash;
    std::array<u8, 3> jedec = {0xEF, 0x40, 0x14};
    std::map<u32, u8> otp;  // unwritten OTP bytes read as 0xFF
    std::vector<u8> actions;
    bool started = false;

private:
    u8 Execute(u8 action, u32 length, u32 at)
    {
        std::vector<u8> data(length);
        switch (action) {
        case 0x10: {
            const char version[] = "mistrel stand-in";
            write_(DATA, reinterpret_cast<const u8*>(version), sizeof(version));
            return DONE_WITH_DATA;
        }
        case 0x93: {
            const u8 id[3] = {jedec[2], jedec[1], jedec[0]};
            write_(ERROR, id, 3);
            return DONE_WITH_DATA;
        }
        case 0x94:
            if (u64{at} + u64{length} * sectorSize_ > flash.size() || at % sectorSize_ != 0) return FAILED;
            std::fill_n(flash.begin() + at, length * sectorSize_, 0xFF);
            return DONE;
        case 0x90:
            if (u64{at} + length > flash.size()) return FAILED;
            write_(DATA, flash.data() + at, length);
            return DONE_WITH_DATA;
        case 0x91:
            if (u64{at} + length > flash.size()) return FAILED;
            read_(DATA, data.data(), length);
            // Programming only clears bits.
            for (u32 i = 0; i < length; ++i) flash[at + i] &= data[i];
            return DONE;
        case 0x80:
            for (u32 i = 0; i < length; ++i) data[i] = otp.count(at + i) != 0 ? otp[at + i] : 0xFF;
            write_(DATA, data.data(), length);
            return DONE_WITH_DATA;
        case 0x81:
            if (length % 8 != 0) return FAILED;
            read_(DATA, data.data(), length);
            for (u32 i = 0; i < length; ++i) otp[at + i] = data[i];
            return DONE;
        default: return FAILED;
        }
    }

    void Put8(u32 address, u8 value) { write_(address, &value, 1); }

    u32 sectorSize_;
    Read read_;
    Write write_;
};

}  // namespace sim
