#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "sim/MrlUartSim.h"
#include "sim/PtyPeer.h"

// An MRL device on the far end of a pseudo-terminal: the simulator answers
// what arrives, and while its boot ROM waits it sends STX on its own. The
// pause between two must outlast what a serial read waits for one byte (the
// host's 20 ms time-out, but a tty read returns only after its 0.5 s VTIME
// when nothing comes), so that the host sees the silence after each STX.
class MrlUartPeer {
public:
    static constexpr int STX_INTERVAL_MS = 800;

    using Feed = std::function<std::vector<u8>(const std::vector<u8>&)>;
    using Tick = std::function<std::vector<u8>()>;

    explicit MrlUartPeer(sim::MrlUartSim& device)
        : MrlUartPeer([&device](const std::vector<u8>& chunk) { return device.Feed(chunk); },
                      [&device] { return device.Tick(); })
    {
    }

    // Any device model with the same two sides.
    MrlUartPeer(Feed feed, Tick tick) : tick_(std::move(tick)), peer_(std::move(feed))
    {
        ticker_ = std::thread([this] {
            while (!stop_) {
                for (int waited = 0; waited < STX_INTERVAL_MS && !stop_; waited += 10) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                const std::vector<u8> bytes = tick_();
                if (!bytes.empty() && !stop_) peer_.Write(bytes);
            }
        });
    }

    ~MrlUartPeer()
    {
        stop_ = true;
        ticker_.join();
    }

    MrlUartPeer(const MrlUartPeer&) = delete;
    MrlUartPeer& operator=(const MrlUartPeer&) = delete;

    const std::string& SlavePath() const { return peer_.SlavePath(); }

private:
    Tick tick_;
    PtyPeer peer_;
    std::atomic<bool> stop_{false};
    std::thread ticker_;
};
