// The ORV device of a whole programming job, holding bytes from an earlier
// program, on a pseudo-terminal for a program that cannot host the simulator
// itself (a Windows program under Wine).
// Prints the terminal's path, then the areas it holds as "start end" pairs in
// hexadecimal, answers until SIGTERM or SIGINT, then writes those areas, one
// after the other with unprogrammed bytes as 0xFF, to the file it was given.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "flashlib/libqvl/OrvJobDevice.h"
#include "sim/FlashBytes.h"
#include "sim/PtyPeer.h"

namespace {

bool WriteAreas(const sim::KilnFSim& kilnf, const char* path)
{
    std::string bytes;
    for (u32 i = 0; i < orvjob::AREA_COUNT; ++i) {
        bytes += sim::FlashBytes(kilnf.memory, orvjob::STARTS[i], orvjob::ENDS[i]);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FLASH_DUMP_FILE\n", argv[0]);
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked before the peer's thread starts, so that only sigwait takes them.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    sim::KilnFBootDevice device;
    orvjob::Configure(device.kilnf);
    orvjob::LeaveOldContents(device.kilnf);
    {
        PtyPeer peer{[&device](const std::vector<u8>& chunk) { return device.Feed(chunk); }};
        std::printf("%s\n", peer.SlavePath().c_str());
        for (u32 i = 0; i < orvjob::AREA_COUNT; ++i) std::printf("%08X %08X ", orvjob::STARTS[i], orvjob::ENDS[i]);
        std::printf("\n");
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stop, &signal);
    }  // the peer's thread has ended: the memory is the device's last state
    if (!WriteAreas(device.kilnf, argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
