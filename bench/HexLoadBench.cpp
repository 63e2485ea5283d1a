// Loading a 16 MiB random Intel HEX file and saving it as binary, against
// objcopy doing the same; prints both times and their ratio. The input comes
// from srec_cat; each side runs several times and its best time counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "api/core/Result.h"
#include "image/HexBuffer.h"

namespace {

constexpr int RUNS = 5;
// Must equal the end address given to srec_cat in main, since SaveBinary writes this many bytes
// from address 0 for the comparison with objcopy's output.
constexpr u32 IMAGE_SIZE = 0x1000000;

using Clock = std::chrono::steady_clock;

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The second field of statm is the resident size in pages, counted here as 4 KiB each.
u64 ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    u64 pages = 0;
    u64 resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

// Returns the shortest of RUNS timings, as other load on the machine can only lengthen a run. The
// first failing body ends the series with -1.
template <class Body>
double BestSeconds(Body&& body)
{
    double best = 1e9;
    for (int i = 0; i < RUNS; ++i) {
        const auto start = Clock::now();
        if (!body()) return -1;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main()
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qvl_hex_bench";
    std::filesystem::create_directories(folder);
    const std::string input = (folder / "big.hex").string();
    const std::string ours = (folder / "ours.bin").string();
    const std::string theirs = (folder / "objcopy.bin").string();
    if (std::system(("srec_cat -generate 0 0x1000000 -random -o " + input + " -intel").c_str()) != 0) return 1;

    // Memory that one loaded image holds once its file is closed again.
    {
        // The second reading is taken while image is still alive. The enclosing block then frees
        // it before the timed runs begin.
        const u64 before = ResidentBytes();
        HexBuffer image;
        if (image.LoadFile(input, 0) != 0) return 1;
        std::printf("resident memory of the loaded image: %.1f MiB for %.1f MiB of data\n",
                    (ResidentBytes() - before) / 1048576.0, IMAGE_SIZE / 1048576.0);
    }

    // Each run loads into a new buffer, and freeing it counts in the time too. From the second run
    // on the output file already exists, hence the overwrite flag.
    const double library = BestSeconds([&] {
        HexBuffer image;
        return image.LoadFile(input, 0) == 0 && image.SaveBinary(ours, 0, IMAGE_SIZE, HEX_FLAG_OVERWRITE) == 0;
    });
    // This time includes starting the shell and the objcopy process.
    const std::string command = "objcopy -I ihex -O binary " + input + " " + theirs;
    const double objcopy = BestSeconds([&] { return std::system(command.c_str()) == 0; });
    if (library < 0 || objcopy < 0) {
        std::fprintf(stderr, "a run failed: %s\n", GetResultInternalMessage().c_str());
        return 1;
    }
    // Compares the files left by the last run of each side, outside the timings.
    const bool same = ReadAll(ours) == ReadAll(theirs);

    std::printf("input %s: %ju bytes\n", input.c_str(), static_cast<uintmax_t>(std::filesystem::file_size(input)));
    std::printf("library (LoadFile + SaveBinary): %.3f s\n", library);
    std::printf("objcopy -I ihex -O binary:       %.3f s\n", objcopy);
    // For example, 0.50 s for objcopy against 0.25 s for the library prints 2.00.
    std::printf("ratio objcopy / library: %.2f (above 1: the library is faster)\n", objcopy / library);
    std::printf("outputs identical: %s\n", same ? "yes" : "NO");
    std::filesystem::remove_all(folder);
    // Differing outputs fail the program, however good the times are.
    return same ? 0 : 1;
}
