// A simulated trust-zone device on a pty for trying brsa by hand: prints the
// serial port to give brsa and answers on it until interrupted.
#include <csignal>
#include <cstdio>

#include "sim/PtyPeer.h"
#include "sim/TrustZoneBootDevice.h"

int main()
{
    constexpr u8 LYX_BOOT_CODE = 0xC6;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked before the peer's thread starts, so that only sigwait takes them.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    sim::TrustZoneBootDevice device{sim::TrustZoneSim::Variant::A, LYX_BOOT_CODE};
    PtyPeer peer{[&device](const std::vector<u8>& chunk) { return device.Feed(chunk); }};
    std::printf("%s\n", peer.SlavePath().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
