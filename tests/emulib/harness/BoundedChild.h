#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

// A library call run in a child process whose address space may grow by no
// more than a given number of bytes over what it has at the fork, while the
// parent feeds the FIFO the call reads. An allocation the bound refuses ends
// the child or fails the call, so a reader that holds what it reads shows
// here without taking the machine's memory. Under AddressSanitizer, whose
// shadow memory takes the whole address space, the child runs unbounded.
namespace bounded {

constexpr bool kAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

inline uint64_t AddressSpace()
{
    uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

inline constexpr int kDeadlineMs = 120000;

// Runs `call` in a child and `feed` here; the call's result, or none when
// the child did not end normally or within two minutes of the feed.
template <class Result>
std::optional<Result> Run(uint64_t headroom, const std::function<Result()>& call, const std::function<void()>& feed)
{
    static_assert(std::is_trivially_copyable_v<Result>);
    int result[2];
    if (pipe(result) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(result[0]);
        if (!kAddressSanitizer) {
            const rlim_t limit = AddressSpace() + headroom;
            const rlimit bound{limit, limit};
            setrlimit(RLIMIT_AS, &bound);
        }
        const Result r = call();
        const bool written = write(result[1], &r, sizeof r) == ssize_t(sizeof r);
        _exit(written ? 0 : 1);
    }
    close(result[1]);
    feed();
    // A call that waits for what never comes ends with the deadline.
    pollfd ready{result[0], POLLIN, 0};
    Result r{};
    const bool read = poll(&ready, 1, kDeadlineMs) == 1 && ::read(result[0], &r, sizeof r) == ssize_t(sizeof r);
    close(result[0]);
    if (!read) {
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return r;
}

// Writes `head`, then `body` again and again until `bytes` of it went out,
// then `tail`, into the FIFO at `path`, as long as a reader holds it open
// (the reader may stop at any time). False when no reader came within ten
// seconds.
inline bool Feed(const std::string& path, const std::string& head, const std::string& body, uint64_t bytes,
                 const std::string& tail)
{
    int fd = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fd < 0) {
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    const auto put = [fd](const std::string& s) {
        for (size_t at = 0; at < s.size();) {
            const ssize_t n = write(fd, s.data() + at, s.size() - at);
            if (n <= 0) {
                return false;
            }
            at += size_t(n);
        }
        return true;
    };
    // The body goes out in blocks of whole copies, some 64 KB each.
    std::string block;
    while (!body.empty() && block.size() < 65536) {
        block += body;
    }
    bool open = put(head);
    for (uint64_t sent = 0; open && !block.empty() && sent < bytes; sent += block.size()) {
        open = put(block);
    }
    if (open) {
        put(tail);
    }
    close(fd);
    sigaction(SIGPIPE, &before, nullptr);
    return true;
}

// A stream that only its reader can stop.
inline constexpr uint64_t kEndless = uint64_t(1) << 32;

// 64 KB of pseudo-random bytes.
inline std::string Garbage(uint32_t seed)
{
    std::string garbage(65536, '\0');
    for (char& c : garbage) {
        seed = seed * 1103515245 + 12345;
        c = char(seed >> 16);
    }
    return garbage;
}

// A FIFO at `path` in place of any file there.
inline bool MakeFifo(const std::string& path)
{
    unlink(path.c_str());
    return mkfifo(path.c_str(), 0600) == 0;
}

}  // namespace bounded
