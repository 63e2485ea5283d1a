// Times the library's loader against objcopy and srec_cat, each as a whole
// process, on files made by srec_cat: a 16 MiB random image as Intel HEX and
// as S-records, each loaded and saved as binary, and a sparse Intel HEX file
// (300 small blocks spread over the 4 GiB space) loaded and saved as Intel
// HEX. The tools take turns run by run; medians of the wall times, our
// time as a fraction of theirs (also for processor time, which waiting for
// the disk or for a busy machine does not blur) and the largest peak
// resident memory of each tool are printed. A last row loads an Intel HEX
// file whose records were joined into one line: the loader refuses it, and
// its peak memory must stay within that of the same records one per line,
// since a line is cut where the readers cut it and not held whole. Run it
// from the build tree with no arguments; it exits with 1 when a target is
// missed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ProcessTiming.h"

namespace {

using bench::Median;
using bench::Outcome;
using bench::Run;
using bench::RunQuietly;

namespace fs = std::filesystem;

// Runs of each tool: the short sparse case is timed more often, since a few
// milliseconds of a process start are easily blurred by a busy machine.
constexpr int RUNS = 9;
constexpr int SHORT_RUNS = 45;
constexpr int SPARSE_BLOCKS = 300;
constexpr unsigned SPARSE_BLOCK_SIZE = 256;
constexpr unsigned SPARSE_STRIDE = 0xDA7000;  // 300 strides fit below 2^32

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Tool {
    Tool(const char* name, std::vector<std::string> command, fs::path output)
        : name(name), command(std::move(command)), output(std::move(output))
    {
    }

    const char* name;
    std::vector<std::string> command;
    fs::path output;
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    double peakMiB = 0;
};

struct Case {
    const char* title;
    double target;  // the most our time may be of objcopy's
    bool binary;    // outputs compared byte by byte, else as Intel HEX data
    std::vector<Tool> tools;  // ours, objcopy, srec_cat
    int runs = RUNS;
};

std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

int main()
{
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string convert = (self.parent_path() / "bench_image_convert").string();
    const fs::path folder = fs::temp_directory_path() / ("qvl_image_tools." + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto at = [&](const char* name) { return (folder / name).string(); };

    std::printf("making the input files with srec_cat in %s\n", folder.c_str());
    std::vector<std::string> sparse = {"srec_cat"};
    for (int i = 0; i < SPARSE_BLOCKS; ++i) {
        const unsigned start = i * SPARSE_STRIDE;
        sparse.insert(sparse.end(), {"-generate", Hex(start), Hex(start + SPARSE_BLOCK_SIZE), "-random"});
    }
    sparse.insert(sparse.end(), {"-o", at("sparse.hex"), "-intel"});
    if (!RunQuietly({"srec_cat", "-generate", "0", "0x1000000", "-random", "-o", at("big.hex"), "-intel"}) ||
        !RunQuietly({"srec_cat", at("big.hex"), "-intel", "-execution-start-address", "0", "-o", at("big.srec"), "-motorola"}) || !RunQuietly(sparse)) {
        std::fprintf(stderr, "srec_cat could not make the input files\n");
        return 1;
    }

    std::vector<Case> cases = {
        {"16 MiB Intel HEX -> binary", 0.5, true,
         {{"ours", {convert, at("big.hex"), at("ours.bin"), "binary"}, at("ours.bin")},
          {"objcopy", {"objcopy", "-I", "ihex", "-O", "binary", at("big.hex"), at("objcopy.bin")}, at("objcopy.bin")},
          {"srec_cat", {"srec_cat", at("big.hex"), "-intel", "-o", at("srec_cat.bin"), "-binary"}, at("srec_cat.bin")}}},
        {"16 MiB S-records -> binary", 0.6, true,
         {{"ours", {convert, at("big.srec"), at("ours.s.bin"), "binary"}, at("ours.s.bin")},
          {"objcopy", {"objcopy", "-I", "srec", "-O", "binary", at("big.srec"), at("objcopy.s.bin")}, at("objcopy.s.bin")},
          {"srec_cat", {"srec_cat", at("big.srec"), "-motorola", "-o", at("srec_cat.s.bin"), "-binary"}, at("srec_cat.s.bin")}}},
        {"sparse Intel HEX -> Intel HEX", 1.0, false,
         {{"ours", {convert, at("sparse.hex"), at("ours.hex"), "hex"}, at("ours.hex")},
          {"objcopy", {"objcopy", "-I", "ihex", "-O", "ihex", at("sparse.hex"), at("objcopy.hex")}, at("objcopy.hex")},
          {"srec_cat", {"srec_cat", at("sparse.hex"), "-intel", "-o", at("srec_cat.hex"), "-intel"}, at("srec_cat.hex")}},
         SHORT_RUNS},
    };

    // Run by run every tool of every case once, the order turning each run so
    // that no tool always follows the same one.
    for (int run = 0; run < SHORT_RUNS; ++run) {
        for (Case& c : cases) {
            if (run >= c.runs) continue;
            for (size_t k = 0; k < c.tools.size(); ++k) {
                Tool& tool = c.tools[(k + run) % c.tools.size()];
                const Outcome outcome = Run(tool.command);
                if (!outcome.ok) {
                    std::fprintf(stderr, "%s failed on \"%s\"\n", tool.name, c.title);
                    return 1;
                }
                tool.seconds.push_back(outcome.seconds);
                tool.cpuSeconds.push_back(outcome.cpuSeconds);
                tool.peakMiB = std::max(tool.peakMiB, outcome.peakMiB);
            }
        }
    }

    bool allMet = true;
    std::printf("\nmedian of %d interleaved runs (%d of the sparse case); peak = largest resident memory of a run\n",
                RUNS, SHORT_RUNS);
    std::printf("%-30s %8s %8s %8s %9s %9s %6s %9s %24s %s\n", "case", "ours", "objcopy", "srec_cat", "ours/objc",
                "ours/srec", "target", "cpu o/o", "peak MiB ours/objc/srec", "same output");
    for (const Case& c : cases) {
        const double ours = Median(c.tools[0].seconds);
        const double objcopy = Median(c.tools[1].seconds);
        const double srec = Median(c.tools[2].seconds);
        const bool same = c.binary ? ReadAll(c.tools[0].output) == ReadAll(c.tools[1].output)
                                   : RunQuietly({"srec_cmp", c.tools[0].output.string(), "-intel",
                                                 c.tools[1].output.string(), "-intel"});
        const bool met = ours / objcopy <= c.target && same;
        allMet = allMet && met;
        const double cpu = Median(c.tools[0].cpuSeconds) / Median(c.tools[1].cpuSeconds);
        std::printf("%-30s %7.3fs %7.3fs %7.3fs %9.2f %9.2f %5.2f%s %9.2f %10.1f/%6.1f/%6.1f  %s\n", c.title, ours,
                    objcopy, srec, ours / objcopy, ours / srec, c.target, met ? " " : "!", cpu, c.tools[0].peakMiB,
                    c.tools[1].peakMiB, c.tools[2].peakMiB,
                    same ? (c.binary ? "byte-identical" : "same data (srec_cmp)") : "DIFFERENT");
    }

    // The same records as one line: refused, in no more memory than the
    // ordinary file takes.
    {
        const std::string records = ReadAll(at("big.hex"));
        std::string line;
        line.reserve(records.size());
        for (char c : records) {
            if (c != '\r' && c != '\n') line += c;
        }
        std::ofstream(at("line.hex"), std::ios::binary) << line << "\r\n";
    }
    double ordinaryPeak = 0;
    double linePeak = 0;
    bool lineRefused = true;
    for (int run = 0; run < 3; ++run) {
        const Outcome ordinary = Run({convert, at("big.hex"), at("ordinary.bin"), "binary"});
        const Outcome joined = Run({convert, at("line.hex"), at("line.bin"), "binary"});
        ordinaryPeak = std::max(ordinaryPeak, ordinary.peakMiB);
        linePeak = std::max(linePeak, joined.peakMiB);
        lineRefused = lineRefused && !joined.ok;
    }
    const bool lineMet = lineRefused && linePeak <= ordinaryPeak;
    allMet = allMet && lineMet;
    std::printf("\n%-30s %10s %10s %s\n", "peak MiB of loading", "one line", "ordinary", "");
    std::printf("%-30s %10.1f %10.1f %s%s\n", "16 MiB Intel HEX", linePeak, ordinaryPeak,
                lineRefused ? "one line refused" : "ONE LINE LOADED", lineMet ? "" : "  !");

    fs::remove_all(folder);
    return allMet ? 0 : 1;
}
