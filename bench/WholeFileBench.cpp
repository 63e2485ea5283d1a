// The whole-file writer's good path, run by hand on either system, in a
// temporary folder that goes at the end. --beside N first puts N other
// files in that folder: a folder's size is what a look for names by a
// pattern, or for a name that is not there, costs under Wine (which thus
// takes long to make them: --in FOLDER runs in a folder made beforehand,
// say by the Unix system, and removes only the files it made). Printed:
// - the first 4 KiB save of the target in this process, once, over a file
//   made with the system's plain calls;
// - 4 KiB saves over that target, and beside them plain saves of 4 KiB in
//   the same folder (create a new file, write it, rename it over a file):
//   rounds of --saves M of each in turn (default 1,000), five of each, the
//   median per save of each and the median of the rounds' ratios;
// - a 256 MiB save in pieces of 1 MiB, median of three.
// To compare with older code, build this program in a work tree of that
// commit (this file copied there) and run both, one after the other.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "Timing.h"
#include "wholefile/WholeFile.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;

[[noreturn]] void Fail(const std::string& what, long error)
{
    std::fprintf(stderr, "%s failed: %ld\n", what.c_str(), error);
    std::exit(1);
}

void Save(const std::string& path, const std::vector<char>& bytes, size_t piece)
{
    wholefile::File file;
    int error = file.Open(path, {});
    for (size_t at = 0; error == 0 && at < bytes.size(); at += piece) {
        error = file.Write(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    if (error == 0) error = file.Replace();
    if (error != 0) Fail("save of " + path, error);
}

// A new file made, written and renamed over the target with the system's
// plain calls: what any save in that folder costs at least.
void PlainSave(const std::string& made, const std::string& target, const std::vector<char>& bytes)
{
#ifdef _WIN32
    const HANDLE file = CreateFileA(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE || !WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) ||
        !CloseHandle(file) || !MoveFileExA(made.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        Fail("plain save of " + target, long(GetLastError()));
    }
#else
    const int file = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0 || write(file, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || close(file) != 0 ||
        rename(made.c_str(), target.c_str()) != 0) {
        Fail("plain save of " + target, errno);
    }
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    int beside = 0, saves = 1000;
    std::filesystem::path dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--beside") == 0) beside = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--saves") == 0) saves = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--in") == 0) dir = argv[i + 1];
    }
    const bool made = dir.empty();
    if (made) {
        dir = std::filesystem::temp_directory_path() /
              ("tessaro_wholefile_bench_" + std::to_string(Clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(dir);
        for (int n = 0; n < beside; ++n) {
            std::ofstream(dir / ("other" + std::to_string(n)));
        }
    } else {
        beside = int(std::distance(std::filesystem::directory_iterator(dir), {}));
    }
    const std::string target = (dir / "t.bin").string();
    const std::string plainMade = (dir / "p.new").string(), plainTarget = (dir / "p.bin").string();
    const std::vector<char> small(4096, 's');

    // The target and the plain saves' target are there before the first
    // save, as before every later one.
    PlainSave(plainMade, target, small);
    PlainSave(plainMade, plainTarget, small);
    const auto first = Clock::now();
    Save(target, small, small.size());
    std::printf("first 4 KiB save in this process, %d other files: %.1f us\n", beside, Seconds(first) * 1e6);

    std::vector<double> perSave, perPlain, ratios;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        for (int n = 0; n < saves; ++n) Save(target, small, small.size());
        perSave.push_back(Seconds(start) / saves);
        start = Clock::now();
        for (int n = 0; n < saves; ++n) PlainSave(plainMade, plainTarget, small);
        perPlain.push_back(Seconds(start) / saves);
        ratios.push_back(perSave.back() / perPlain.back());
    }
    std::printf("4 KiB save, %d other files: %.1f us; plain create, write and rename: %.1f us; ratio %.3f "
                "(medians of 5 rounds of %d each)\n",
                beside, Median(perSave) * 1e6, Median(perPlain) * 1e6, Median(ratios), saves);

    const std::vector<char> large(size_t(256) << 20, 'l');
    std::vector<double> times;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        Save(target, large, size_t(1) << 20);
        times.push_back(Seconds(start));
    }
    std::printf("256 MiB save: %.3f s (median of 3)\n", Median(times));
    if (made) {
        std::filesystem::remove_all(dir);
    } else {
        for (const std::string& file : {target, plainTarget}) std::filesystem::remove(file);
    }
    return 0;
}
