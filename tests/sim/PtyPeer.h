#pragma once

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/core/Types.h"

// The far end of a serial line: a pseudo-terminal whose slave the library
// opens like any tty, while this peer answers on the master in its own thread.
// The responder sees each chunk as it arrives and returns the bytes to send
// back (none for a silent peer); device simulators sit behind it.
class PtyPeer {
public:
    using Responder = std::function<std::vector<u8>(const std::vector<u8>& chunk)>;

    explicit PtyPeer(Responder responder = nullptr) : responder_(std::move(responder))
    {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        slavePath_ = name;
        // Nothing may echo back before the library sets its own line up.
        termios settings;
        tcgetattr(slave_, &settings);
        cfmakeraw(&settings);
        tcsetattr(slave_, TCSANOW, &settings);
        thread_ = std::thread([this] { Run(); });
    }

    ~PtyPeer()
    {
        stop_ = true;
        thread_.join();
        close(master_);
        close(slave_);
    }

    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    // A descriptor of the slave the peer keeps open, for inspecting the line settings.
    int SlaveFd() const { return slave_; }

    // Puts bytes on the line towards the library, unasked.
    void Write(const std::vector<u8>& bytes)
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) throw std::runtime_error("pty write");
            done += static_cast<size_t>(n);
        }
    }

    std::vector<u8> Received() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

    // Waits until at least count bytes have come from the library.
    bool WaitForReceived(size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
    }

private:
    void Run()
    {
        std::vector<u8> chunk(4096);
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) continue;
            ssize_t n = read(master_, chunk.data(), chunk.size());
            if (n <= 0) continue;
            std::vector<u8> bytes(chunk.begin(), chunk.begin() + n);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.insert(received_.end(), bytes.begin(), bytes.end());
            }
            arrived_.notify_all();
            if (responder_) {
                std::vector<u8> answer = responder_(bytes);
                if (!answer.empty()) Write(answer);
            }
        }
    }

    Responder responder_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::mutex writeMutex_;
    std::condition_variable arrived_;
    std::vector<u8> received_;
};
