// The whole-file writer's good path, run by hand on either system: small
// saves of 4 KiB over one target (median per save of five rounds of 1,000)
// and a 256 MiB save in pieces of 1 MiB (median of three), in a temporary
// folder that goes at the end. --beside N first puts N other files in that
// folder, whose number the Windows save's look for its target's left
// temporaries reads through. To compare with older code, build this program
// in a work tree of that commit and run both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Timing.h"
#include "wholefile/WholeFile.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;

void Save(const std::string& path, const std::vector<char>& bytes, size_t piece)
{
    wholefile::File file;
    int error = file.Open(path, {});
    for (size_t at = 0; error == 0 && at < bytes.size(); at += piece) {
        error = file.Write(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    if (error == 0) error = file.Replace();
    if (error != 0) {
        std::fprintf(stderr, "save of %s failed: %d\n", path.c_str(), error);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int beside = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--beside") == 0) beside = std::atoi(argv[i + 1]);
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("tessaro_wholefile_bench_" + std::to_string(Clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    for (int n = 0; n < beside; ++n) {
        std::ofstream(dir / ("other" + std::to_string(n)));
    }
    const std::string target = (dir / "t.bin").string();

    const std::vector<char> small(4096, 's');
    std::vector<double> perSave;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (int n = 0; n < 1000; ++n) Save(target, small, small.size());
        perSave.push_back(Seconds(start) / 1000);
    }
    std::printf("4 KiB save, %d other files: %.1f us (median of 5 rounds of 1,000)\n", beside, Median(perSave) * 1e6);

    const std::vector<char> large(size_t(256) << 20, 'l');
    std::vector<double> times;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        Save(target, large, size_t(1) << 20);
        times.push_back(Seconds(start));
    }
    std::printf("256 MiB save: %.3f s (median of 3)\n", Median(times));
    std::filesystem::remove_all(dir);
    return 0;
}
