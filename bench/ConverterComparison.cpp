// Times tessaro_cc_converter against arm-none-eabi-objcopy copying the same
// file on the two shapes of ObjcopyComparison.h, made in a temporary folder.
// Then the converter alone on images of the maker's whose
// .debug_loc is the bulk, each also at twice the size: one long list whose
// every entry a variable names, and many short lists named in reverse order;
// the output's .debug_loc against the input's, the peak resident memory
// against the input's size and the time of the double image against the
// single one's are printed. Run it from the build tree; it exits with 1 when
// a goal is missed.
//   bench_converter [--converter PATH] [--before PATH] [--keep FOLDER]
// --converter times another build of the program, an older one to compare;
// --before times one more build in the same turns against objcopy, such as
// the one before a change;
// --keep makes the images in FOLDER and leaves them there, where a later run
// with the same FOLDER takes them again.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ObjcopyComparison.h"
#include "ProcessTiming.h"
#include "dwarfconv/support/ElfBuilder.h"
#include "dwarfconv/support/LocationLists.h"

namespace {

namespace fs = std::filesystem;
using bench::Median;
using bench::Run;
using bench::RunQuietly;
using namespace bench::objcopy;

constexpr uint32_t NAMED_ENTRIES = 400000;  // of the one list: about 6 MB
constexpr uint32_t SHORT_LISTS = 250000;    // about 6 MB
constexpr double LISTS_OUTPUT_GOAL = 1.25;  // the output's .debug_loc against the input's
constexpr double LISTS_MEMORY_GOAL = 10.0;  // of the input's size: a list takes 60 bytes, its smallest form 18

// An Arm image of one unit of the maker's (1-byte expression lengths) with
// count location entries, each named by a variable: all in one list, or
// each in a list of its own, named last to first.
void writeNamedEntries(const std::string& path, uint32_t count, bool oneList)
{
    std::vector<uint8_t> loc;
    std::vector<uint32_t> named;
    for (uint32_t k = 0; k < count; ++k) {
        named.push_back(uint32_t(loc.size()));
        const std::vector<uint8_t> entry = dwc::test::locationEntry(4 * k, 4 * k + 4, {0x50}, 1);
        loc.insert(loc.end(), entry.begin(), entry.end());
        if (!oneList) loc.resize(loc.size() + 8, 0);  // the ending pair
    }
    if (oneList) loc.resize(loc.size() + 8, 0);
    if (!oneList) std::reverse(named.begin(), named.end());
    dwc::test::ElfBuilder b;
    dwc::test::addUnitNamingLists(b, "Tessaro ARMC V1.00.00", named, loc);
    const std::vector<uint8_t> file = b.build();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

struct ListShape {
    const char* name;
    bool oneList;
    uint32_t count;
};

double locationListBytes(const std::string& image)
{
    std::ifstream in(image, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return double(dwc::test::sectionBytes(dwc::test::ElfBuilder(), file, ".debug_loc").size());
}

// The converter on the shape's single and double image; false when it fails
// or a goal is missed.
bool measureLists(const ListShape& shape, const fs::path& folder, const std::string& converter)
{
    auto at = [&](const std::string& name) { return (folder / (std::string(shape.name) + name)).string(); };
    writeNamedEntries(at("_single.elf"), shape.count, shape.oneList);
    writeNamedEntries(at("_double.elf"), 2 * shape.count, shape.oneList);
    const double inputMiB = double(fs::file_size(at("_single.elf"))) / (1 << 20);
    std::vector<double> single, twice;
    double peakMiB = 0;
    for (int run = 0; run < RUNS; ++run) {
        const bench::Outcome one = Run({converter, at("_single.elf"), at("_converted.elf")});
        const bench::Outcome two = Run({converter, at("_double.elf"), at("_converted2.elf")});
        if (!one.ok || !two.ok) {
            std::fprintf(stderr, "%s: the converter failed\n", shape.name);
            return false;
        }
        single.push_back(one.seconds);
        twice.push_back(two.seconds);
        peakMiB = std::max(peakMiB, one.peakMiB);
    }
    const double locIn = locationListBytes(at("_single.elf"));
    const double locOut = locationListBytes(at("_converted.elf"));
    const double outputRatio = locIn > 0 ? locOut / locIn : 0;
    const double memoryRatio = peakMiB / inputMiB;
    const double scale = Median(twice) / Median(single);
    std::printf("\n%s, %u references: input %.1f MiB, .debug_loc %.1f MB in, %.1f MB out\n", shape.name,
                unsigned(shape.count), inputMiB, locIn / 1e6, locOut / 1e6);
    std::printf("converter %8.3fs  peak %7.1f MiB; double input %8.3fs\n", Median(single), peakMiB, Median(twice));
    const bool outputMet = outputRatio > 0 && outputRatio <= LISTS_OUTPUT_GOAL, memoryMet = memoryRatio <= LISTS_MEMORY_GOAL,
               scaleMet = scale <= SCALE_GOAL;
    std::printf(".debug_loc out / in        %5.2f (goal %.2f)%s\n", outputRatio, LISTS_OUTPUT_GOAL, outputMet ? "" : " MISSED");
    std::printf("peak memory / input size   %5.2f (goal %.1f)%s\n", memoryRatio, LISTS_MEMORY_GOAL, memoryMet ? "" : " MISSED");
    std::printf("double input / single time %5.2f (goal %.1f)%s\n", scale, SCALE_GOAL, scaleMet ? "" : " MISSED");
    return outputMet && memoryMet && scaleMet;
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path self = fs::read_symlink("/proc/self/exe");
    std::string converter = (self.parent_path().parent_path() / "dwarfconv" / "tessaro_cc_converter").string();
    fs::path kept;
    std::string before;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--converter") == 0) converter = fs::absolute(argv[i + 1]).string();
        if (std::strcmp(argv[i], "--before") == 0) before = fs::absolute(argv[i + 1]).string();
        if (std::strcmp(argv[i], "--keep") == 0) kept = fs::absolute(argv[i + 1]);
    }
    const fs::path folder = kept.empty() ? fs::temp_directory_path() / ("dwc_bench." + std::to_string(::getpid())) : kept;
    fs::create_directories(folder);
    const Shape shapes[] = {
        {"copied-unit", makeCopiedUnit, COPIES},
        {"firmware", makeFirmware, FIRMWARE_COPIES},
    };
    bool met = true;
    for (const Shape& shape : shapes) met = measure(shape, folder, converter, before) && met;
    const ListShape listShapes[] = {
        {"overlapping-lists", true, NAMED_ENTRIES},
        {"many-lists", false, SHORT_LISTS},
    };
    for (const ListShape& shape : listShapes) met = measureLists(shape, folder, converter) && met;
    if (kept.empty()) fs::remove_all(folder);
    return met ? 0 : 1;
}
