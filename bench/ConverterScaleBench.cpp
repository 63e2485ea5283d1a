// Times tessaro_cc_converter, each run a whole process, on images whose
// size is a count (tests/dwarfconv/support/ScaleImages.h), each at two sizes
// four times apart: many units with their own tables, line programs and
// address ranges; units over one large shared table; DIEs whose new
// declarations are interned into a large table; a PYK line program of rows
// of line 0; labels and symbols the DSP split keeps by name; a variable
// named through a long chain of pointer types; a section-name table of
// zeros with one long name; headers over one padded code region, whose cost
// must not grow with their count; many symbols naming one long name in a
// string table that shares bytes with another section, or beside keep names
// of the DSP split; many sections naming one long name, with -dsp_section;
// many labels the DSP split keeps that name one long name, at one offset or
// at suffixes of it; and, with -dsp_section, many DSP sections of one name,
// each at its own address, under as many segments, symbols, range-list
// pairs, line rows or labels that the DSP passes look up among them, and
// many units whose range lists are looked up among many lists of DSP
// sections; .debug_aranges sets and abbreviation codes that all fall into
// one bucket of a hash table of their count; many unit DIEs of one unit
// that gain one range list; copies of union members piled where a unit
// ends; symbols whose values the DSP split writes into their own string
// table, beside keep names as long as the one name they share; units that
// name one long producer, or its suffixes; nameless variables of one
// structure at one symbol, long or "_" and the structure's long name, or of
// one chain of pointer types to it; DIEs of declarations that hold as many
// values without bytes as there are DIEs (named static variables, nameless
// ones of such structures, units taking turns between two tables); and
// declarations of shapes that an unkeyed hash gives one value; declarations
// of shapes whose hashes once lay a bucket count apart, static variables of
// long names of one standard string hash, static variables at symbols of
// which none lies in a section, and 100,000 units of one DIE each, that name
// one producer or gain range lists, over one table or each over a table and
// a line program of its own; and, past the processor's caches, type chains
// and shared chains of millions of pointers and hundreds of thousands of
// shapes, held to 8x their input + 64 MiB. For each
// it prints the medians, the large image's time as a multiple of the small
// one's, taken as at least 0.05 s (about 4 where the time grows with the
// image), and the large run's peak resident
// memory as a multiple of its input's size. Last, the whole conversion of
// the firmware image that bench_converter makes, against objcopy
// (ObjcopyComparison.h), as row whole-conversion. It exits with 1 when a
// ratio misses its goal or a run fails.
//   bench_converter_scale [--converter PATH] [--before PATH] [--runs N] [--only ROW] [--keep FOLDER]
//                         [--no-objcopy 1]
// --converter times another build of the program, an older one to compare;
// --before times one more in the whole conversion's turns, such as the
// build before a change;
// --keep leaves the images and outputs in FOLDER; --no-objcopy runs the
// converter with no objcopy on the path, so that the split stops at its first
// group ("CreateProcess failed (2).") and a DSP row's run ends with 255
// after the final output's re-read, which is what it times then.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ObjcopyComparison.h"
#include "ProcessTiming.h"
#include "dwarfconv/support/ScaleImages.h"

namespace {

namespace fs = std::filesystem;
namespace scale = dwc::test::scale;
using bench::Median;
using bench::Run;

constexpr double TIME_GOAL = 5.0;     // the large image's time against the small one's, four times smaller
constexpr double NAME_TIME_GOAL = 4.5;  // the same for the rows of names that many things share
constexpr double MEMORY_GOAL = 40.0;  // peak resident memory against the input's size
constexpr double BOUND_TIMES = 8.0, BOUND_MIB = 64.0;  // a row's perUnitBound: 8x its input + 64 MiB
// The small image's time is taken as at least this, so that a run too short
// to time, which the start of a process and its first pages fill, does not
// decide.
constexpr double SMALL_FLOOR = 0.05;

struct Row {
    const char* name;
    const char* counted;  // what the size counts
    uint32_t small;
    std::function<scale::Bytes(uint32_t size)> make;
    // Run with -dsp_section naming the image's DSP section: NAMED where the
    // image holds none, so that only the keep list is made and no tool runs.
    enum Dsp { NONE, NAMED, SPLIT } dsp = NONE;
    double timeGoal = TIME_GOAL;
    int status = 0;  // the exit status a run must end with
    // Timed only with --no-objcopy: objcopy's own work on the image's
    // thousands of sections, and on a move of each, grows faster.
    bool withoutObjcopy = false;
    // The large run's peak within 8x its input + 64 MiB rather than
    // MEMORY_GOAL times it: the rows past the processor's caches.
    bool perUnitBound = false;
};

void write(const std::string& path, const scale::Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Timed {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = true;
};

Timed timeRuns(const std::vector<std::string>& command, const fs::path& folder, int runs, int wantedExit)
{
    Timed timed;
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        // The DSP split writes its files into the current folder.
        const fs::path before = fs::current_path();
        fs::current_path(folder);
        const bench::Outcome outcome = Run(command);
        fs::current_path(before);
        timed.ok = timed.ok && outcome.exitCode == wantedExit;
        seconds.push_back(outcome.seconds);
        timed.peakMiB = std::max(timed.peakMiB, outcome.peakMiB);
    }
    timed.seconds = Median(seconds);
    return timed;
}

bool measure(const Row& row, const fs::path& folder, const std::string& converter, int runs, bool noObjcopy)
{
    const uint32_t sizes[] = {row.small, 4 * row.small};
    Timed timed[2];
    double inputMiB[2] = {};
    for (int k = 0; k < 2; ++k) {
        const std::string input = (folder / (std::string(row.name) + std::to_string(k) + ".elf")).string();
        const std::string output = (folder / (std::string(row.name) + std::to_string(k) + "_out.elf")).string();
        write(input, row.make(sizes[k]));
        inputMiB[k] = double(fs::file_size(input)) / (1 << 20);
        std::vector<std::string> command = {converter, input, output};
        if (noObjcopy) command.insert(command.begin(), {"/usr/bin/env", "PATH=/nonexistent"});
        if (row.dsp != Row::NONE) command.push_back(std::string("-dsp_section=") + scale::KEEP_NAMES_DSP_SECTION);
        timed[k] = timeRuns(command, folder, runs, noObjcopy && row.dsp == Row::SPLIT ? 255 : row.status);
    }
    const double ratio = timed[1].seconds / std::max(timed[0].seconds, SMALL_FLOOR);
    const double memory = timed[1].peakMiB / inputMiB[1];
    const bool ok = timed[0].ok && timed[1].ok, timeMet = ratio <= row.timeGoal;
    const bool memoryMet = row.perUnitBound ? timed[1].peakMiB <= BOUND_TIMES * inputMiB[1] + BOUND_MIB
                                            : memory <= MEMORY_GOAL;
    std::printf("%-18s %8u / %8u %-13s %7.2f / %7.2f MiB %9.3fs %9.3fs  x%5.2f%s  peak %7.1f MiB = %5.1f x input%s%s\n",
                row.name, unsigned(sizes[0]), unsigned(sizes[1]), row.counted, inputMiB[0], inputMiB[1],
                timed[0].seconds, timed[1].seconds, ratio, timeMet ? "" : " MISSED", timed[1].peakMiB, memory,
                memoryMet ? "" : " MISSED", ok ? "" : "  FAILED RUN");
    std::fflush(stdout);
    return ok && timeMet && memoryMet;
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path self = fs::read_symlink("/proc/self/exe");
    std::string converter = (self.parent_path().parent_path() / "dwarfconv" / "tessaro_cc_converter").string();
    int runs = 3;
    std::string only;
    fs::path kept;
    bool noObjcopy = false;
    std::string before;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--before") == 0) before = fs::absolute(argv[i + 1]).string();
        if (std::strcmp(argv[i], "--no-objcopy") == 0) noObjcopy = std::atoi(argv[i + 1]) != 0;
        if (std::strcmp(argv[i], "--converter") == 0) converter = fs::absolute(argv[i + 1]).string();
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
        if (std::strcmp(argv[i], "--keep") == 0) kept = fs::absolute(argv[i + 1]);
    }
    const Row rows[] = {
        {"units", "units", 10000, [](uint32_t n) { return scale::unitsImage(n); }},
        {"shared-table", "units", 5000, [](uint32_t n) { return scale::sharedTableImage(5 * n, n); }},
        {"interned-clones", "clones", 5000, [](uint32_t n) { return scale::clonesImage(5 * n / 2, n); }},
        {"pyk-line-0", "pairs", 100000, scale::lineZeroImage},
        {"dsp-keep-names", "labels", 10000, scale::keepNamesImage, Row::SPLIT},
        {"type-chain", "pointers", 20000, [](uint32_t n) { return scale::typeChainImage(n); }},
        {"zero-names", "zeros", 1u << 23, scale::zeroNamesImage},
        {"code-headers", "headers", 100, [](uint32_t n) { return scale::codeHeadersImage(n, (1 << 22) + 2); }},
        {"shared-name", "symbols", 100000, scale::sharedNameImage, Row::NAMED, NAME_TIME_GOAL},
        {"long-symbol-name", "symbols", 25000, scale::longSymbolNameImage, Row::NAMED, NAME_TIME_GOAL},
        {"long-section-name", "sections", 16000, scale::longSectionNameImage, Row::NAMED, NAME_TIME_GOAL},
        {"label-name", "labels", 5000, [](uint32_t n) { return scale::labelNamesImage(n, false); }, Row::SPLIT,
         NAME_TIME_GOAL},
        {"label-suffixes", "labels", 5000, [](uint32_t n) { return scale::labelNamesImage(n, true); }, Row::SPLIT,
         NAME_TIME_GOAL},
        {"dsp-headers", "sections", 4000, scale::dspHeadersImage, Row::SPLIT, NAME_TIME_GOAL, 0, true},
        {"dsp-symbols", "sections", 5000, scale::dspSymbolsImage, Row::SPLIT, NAME_TIME_GOAL},
        {"dsp-range-pairs", "sections", 5000, scale::dspRangePairsImage, Row::SPLIT, NAME_TIME_GOAL},
        {"dsp-line-rows", "sections", 5000, scale::dspLineRowsImage, Row::SPLIT, NAME_TIME_GOAL},
        {"dsp-labels", "sections", 5000, scale::dspLabelsImage, Row::SPLIT, NAME_TIME_GOAL},
        {"unit-range-lists", "units", 25000, [](uint32_t n) { return scale::unitRangeListsImage(n); }, Row::SPLIT,
         NAME_TIME_GOAL},
        {"aranges-bucket", "sets", 10000, scale::sharedBucketArangesImage, Row::NONE, NAME_TIME_GOAL},
        {"abbrev-bucket", "codes", 10000, scale::sharedBucketCodesImage, Row::NONE, NAME_TIME_GOAL},
        {"unit-dies", "unit DIEs", 10000, scale::unitDiesImage, Row::NONE, NAME_TIME_GOAL},
        {"nested-copies", "variables", 5000, scale::nestedCopiesImage, Row::NONE, NAME_TIME_GOAL},
        // Its split cannot start a tool, which ends the run with -1 after the
        // output's re-read.
        {"stored-names", "symbols", 25000, scale::storedNamesImage, Row::SPLIT, NAME_TIME_GOAL, 255},
        {"shared-producer", "units", 25000, [](uint32_t n) { return scale::sharedProducerImage(n, false); }, Row::NONE,
         NAME_TIME_GOAL},
        {"producer-suffixes", "units", 25000, [](uint32_t n) { return scale::sharedProducerImage(n, true); }, Row::NONE,
         NAME_TIME_GOAL},
        {"linked-structure", "variables", 25000, scale::linkedStructureImage, Row::NONE, NAME_TIME_GOAL},
        {"underscore-struct", "variables", 25000, scale::underscoreStructureImage, Row::NONE, NAME_TIME_GOAL},
        {"shared-type-chain", "variables", 25000, [](uint32_t n) { return scale::typeChainImage(n, n); }, Row::NONE,
         NAME_TIME_GOAL},
        {"flag-attributes", "variables", 1500, scale::flagAttributesImage, Row::NONE, NAME_TIME_GOAL},
        {"flag-nameless", "variables", 1500, scale::flagNamelessVariablesImage, Row::NONE, NAME_TIME_GOAL},
        {"flag-tables", "units", 1500, scale::flagTablesTakingTurnsImage, Row::NONE, NAME_TIME_GOAL},
        {"colliding-shapes", "declarations", 50000, scale::collidingShapesImage, Row::NONE, NAME_TIME_GOAL},
        {"bucket-shapes", "declarations", 50000, scale::bucketSpacedShapesImage, Row::NONE, NAME_TIME_GOAL},
        {"std-hash-names", "variables", 4000, scale::standardHashNamesImage, Row::NONE, NAME_TIME_GOAL},
        {"unsectioned-syms", "variables", 16000, scale::unsectionedSymbolsImage, Row::NONE, NAME_TIME_GOAL},
        {"one-die-units", "units", 100000, [](uint32_t n) { return scale::sharedProducerImage(n, false); }, Row::NONE,
         NAME_TIME_GOAL},
        {"ranges-one-table", "units", 100000, [](uint32_t n) { return scale::sharedTableImage(1, n); }, Row::NONE,
         NAME_TIME_GOAL},
        {"ranges-own-tables", "units", 100000, [](uint32_t n) { return scale::unitsImage(n); }, Row::NONE,
         NAME_TIME_GOAL},
        // Past the processor's caches, where a look-up that misses them
        // shows.
        {"long-type-chain", "pointers", 1250000, [](uint32_t n) { return scale::typeChainImage(n); }, Row::NONE,
         NAME_TIME_GOAL, 0, false, true},
        {"long-shared-chain", "pointers", 1250000, [](uint32_t n) { return scale::typeChainImage(n, n / 4); },
         Row::NONE, NAME_TIME_GOAL, 0, false, true},
        {"many-shapes", "declarations", 200000, scale::collidingShapesImage, Row::NONE, NAME_TIME_GOAL, 0, false, true},
    };
    const fs::path folder =
        kept.empty() ? fs::temp_directory_path() / ("dwc_scale." + std::to_string(::getpid())) : kept;
    fs::create_directories(folder);
    std::printf("%s, median of %d runs; the large image is four times the small one\n", converter.c_str(), runs);
    std::printf("%-18s %-30s %-24s %-9s %-9s  %-6s  %s\n", "row", "sizes", "input", "small", "large", "ratio",
                "large run's peak memory");
    bool met = true;
    for (const Row& row : rows) {
        if (!only.empty() && only != row.name) continue;
        if (row.withoutObjcopy && !noObjcopy)
            std::printf("%-18s timed with --no-objcopy 1 only\n", row.name);
        else
            met = measure(row, folder, converter, runs, noObjcopy) && met;
    }
    if (only.empty() || only == "whole-conversion") {
        const bench::objcopy::Shape firmware{"firmware", bench::objcopy::makeFirmware, bench::objcopy::FIRMWARE_COPIES};
        met = bench::objcopy::measure(firmware, folder, converter, before) && met;
    }
    if (kept.empty()) fs::remove_all(folder);
    return met ? 0 : 1;
}
