// Times tessaro_cc_converter against arm-none-eabi-objcopy copying the same
// file, each as a whole process, on two shapes of ELF image with about 30 MB
// of debug sections that it makes in a temporary folder, each also at twice
// the size: one generated C unit of many types and functions copied with
// prefixed symbols, and firmware of a few hundred small units that all
// include one large device header (FirmwareUnits.h), so that .debug_info
// holds many small DIEs. Both are compiled with -gdwarf-3 -O1. The tools
// take turns run by run; for each shape the medians, the converter's time as
// a fraction of objcopy's, its peak resident memory as a multiple of the
// input's size and the time of the double image as a multiple of the single
// one's are printed. Then the converter alone on images of the maker's whose
// .debug_loc is the bulk, each also at twice the size: one long list whose
// every entry a variable names, and many short lists named in reverse order;
// the output's .debug_loc against the input's, the peak resident memory
// against the input's size and the time of the double image against the
// single one's are printed. Run it from the build tree; it exits with 1 when
// a goal is missed.
//   bench_converter [--converter PATH] [--keep FOLDER]
// --converter times another build of the program, an older one to compare;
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

#include "FirmwareUnits.h"
#include "ProcessTiming.h"
#include "dwarfconv/support/ElfBuilder.h"
#include "dwarfconv/support/LocationLists.h"

namespace {

namespace fs = std::filesystem;
using bench::Median;
using bench::Run;
using bench::RunQuietly;

constexpr int RUNS = 11;
constexpr int TYPES = 400;            // types and functions in the unit: about 350 KB of debug sections
constexpr int COPIES = 85;            // about 30 MB
constexpr int FIRMWARE_UNITS = 8;     // distinct units, about 110 KB of debug sections each
constexpr int FIRMWARE_OWN_TYPES = 40;
constexpr int FIRMWARE_COPIES = 36;   // of all of them: 288 units, about 30 MB
constexpr double TIME_GOAL = 2.0;     // of objcopy's time
constexpr double MEMORY_GOAL = 3.0;   // of the input's size
constexpr double SCALE_GOAL = 2.2;    // twice the input
constexpr uint32_t NAMED_ENTRIES = 400000;  // of the one list: about 6 MB
constexpr uint32_t SHORT_LISTS = 250000;    // about 6 MB
constexpr double LISTS_OUTPUT_GOAL = 1.25;  // the output's .debug_loc against the input's
constexpr double LISTS_MEMORY_GOAL = 10.0;  // of the input's size: a list takes 60 bytes, its smallest form 18

void writeUnit(const fs::path& path)
{
    std::ofstream c(path);
    // No division: the unit links without the compiler's run-time library.
    c << "struct rec0 { int a0; short b[8]; struct rec0 *prev; const char *name; double d; };\n";
    for (int i = 1; i < TYPES; ++i)
        c << "struct rec" << i << " { int a" << i % 5 << "; short b[8]; struct rec" << i - 1
          << " *prev; const char *name; double d; };\n";
    for (int i = 0; i < TYPES; ++i) {
        c << "struct rec" << i << " g" << i << ";\n"
          << "static int helper" << i << "(struct rec" << i << " *r, int k) { int s = 0; for (int j = 0; j < k; ++j)"
          << " s += r->b[j & 7] * j + r->a" << i % 5 << "; if (s > " << i
          << ") s -= r->prev ? r->prev->b[1] : 0; return s; }\n"
          << "int func" << i << "(int k) { g" << i << ".a" << i % 5 << " = k; return helper" << i << "(&g" << i << ", k + " << i
          << "); }\n";
    }
    c << "int unit_entry(void) { int t = 0;";
    for (int i = 0; i < TYPES; ++i) c << " t += func" << i << "(t);";
    c << " return t; }\n";
}

bool compile(const fs::path& source, const fs::path& object)
{
    return RunQuietly({"arm-none-eabi-gcc", "-mthumb", "-gdwarf-3", "-O1", "-c", source.string(), "-o", object.string()});
}

// Links copies of one object, each with its symbols prefixed by u<k>_.
bool link(const fs::path& object, int copies, const std::string& entry, const std::string& image)
{
    std::vector<std::string> command = {"arm-none-eabi-gcc", "-mthumb", "-nostdlib", "-e", "u0_" + entry, "-o", image};
    for (int k = 0; k < copies; ++k) {
        fs::path copy = object;
        copy.replace_filename("u" + std::to_string(k) + "_" + object.filename().string());
        if (!fs::exists(copy) && !RunQuietly({"arm-none-eabi-objcopy", "--prefix-symbols=u" + std::to_string(k) + "_",
                                              object.string(), copy.string()}))
            return false;
        command.push_back(copy.string());
    }
    return RunQuietly(command);
}

// The one large unit, copied.
bool makeCopiedUnit(const fs::path& folder, int copies, const std::string& image)
{
    const fs::path object = folder / "unit.o";
    if (!fs::exists(object)) {
        writeUnit(folder / "unit.c");
        if (!compile(folder / "unit.c", object)) return false;
    }
    return link(object, copies, "unit_entry", image);
}

// Firmware: the distinct units in one relocatable object, copied.
bool makeFirmware(const fs::path& folder, int copies, const std::string& image)
{
    const fs::path group = folder / "firmware.o";
    if (!fs::exists(group)) {
        bench::writeDeviceHeader((folder / "device.h").string());
        std::vector<std::string> command = {"arm-none-eabi-ld", "-r", "-o", group.string()};
        for (int k = 0; k < FIRMWARE_UNITS; ++k) {
            const fs::path source = folder / ("fw" + std::to_string(k) + ".c");
            bench::writeFirmwareUnit(source.string(), "device.h", k, FIRMWARE_OWN_TYPES);
            command.push_back((folder / ("fw" + std::to_string(k) + ".o")).string());
            if (!compile(source, command.back())) return false;
        }
        if (!RunQuietly(command)) return false;
    }
    return link(group, copies, "m0_start", image);
}

uintmax_t debugBytes(const std::string& image)
{
    // Sum of the sizes of the .debug sections, from readelf's section list.
    const std::string list = image + ".sections";
    const std::string command = "readelf -S -W " + image + " > " + list;
    if (std::system(command.c_str()) != 0) return 0;
    std::ifstream in(list);
    uintmax_t total = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(" .debug_");
        if (at == std::string::npos) continue;
        // [Nr] Name Type Addr Off Size ...
        std::istringstream fields(line.substr(at));
        std::string name, type, addr, off, size;
        fields >> name >> type >> addr >> off >> size;
        total += std::stoul(size, nullptr, 16);
    }
    return total;
}

struct Shape {
    const char* name;
    std::function<bool(const fs::path& folder, int copies, const std::string& image)> make;
    int copies;
};

// Makes the shape's single and double image and times the tools on them;
// false when the images cannot be made, a tool fails or a goal is missed.
bool measure(const Shape& shape, const fs::path& folder, const std::string& converter)
{
    auto at = [&](const std::string& name) { return (folder / (std::string(shape.name) + name)).string(); };
    std::printf("\n%s: making the input images with arm-none-eabi-gcc in %s\n", shape.name, folder.c_str());
    if (!shape.make(folder, shape.copies, at("_single.elf")) || !shape.make(folder, 2 * shape.copies, at("_double.elf"))) {
        std::fprintf(stderr, "the tool chain could not make the input images\n");
        return false;
    }
    const double inputMiB = double(fs::file_size(at("_single.elf"))) / (1 << 20);
    std::printf("input: %.1f MiB, of which %.1f MB debug sections; the double image %.1f MiB\n", inputMiB,
                double(debugBytes(at("_single.elf"))) / 1e6, double(fs::file_size(at("_double.elf"))) / (1 << 20));

    struct Tool {
        Tool(const char* name, std::vector<std::string> command) : name(name), command(std::move(command)) {}
        const char* name;
        std::vector<std::string> command;
        std::vector<double> seconds, cpuSeconds;
        double peakMiB = 0;
    };
    std::vector<Tool> tools = {
        {"converter", {converter, at("_single.elf"), at("_converted.elf")}},
        {"objcopy", {"arm-none-eabi-objcopy", at("_single.elf"), at("_copied.elf")}},
        {"converter x2", {converter, at("_double.elf"), at("_converted2.elf")}},
    };
    for (int run = 0; run < RUNS; ++run) {
        for (size_t k = 0; k < tools.size(); ++k) {
            Tool& tool = tools[(k + size_t(run)) % tools.size()];
            const bench::Outcome outcome = Run(tool.command);
            if (!outcome.ok) {
                std::fprintf(stderr, "%s failed\n", tool.name);
                return false;
            }
            tool.seconds.push_back(outcome.seconds);
            tool.cpuSeconds.push_back(outcome.cpuSeconds);
            tool.peakMiB = std::max(tool.peakMiB, outcome.peakMiB);
        }
    }

    const double ours = Median(tools[0].seconds), objcopy = Median(tools[1].seconds), twice = Median(tools[2].seconds);
    const double timeRatio = ours / objcopy;
    const double cpuRatio = Median(tools[0].cpuSeconds) / Median(tools[1].cpuSeconds);
    const double memoryRatio = tools[0].peakMiB / inputMiB;
    const double scale = twice / ours;
    std::printf("median of %d interleaved runs; peak = largest resident memory of a run\n", RUNS);
    for (const Tool& tool : tools)
        std::printf("%-14s %8.3fs  cpu %8.3fs  peak %7.1f MiB\n", tool.name, Median(tool.seconds),
                    Median(tool.cpuSeconds), tool.peakMiB);
    const bool timeMet = timeRatio <= TIME_GOAL, memoryMet = memoryRatio <= MEMORY_GOAL, scaleMet = scale <= SCALE_GOAL;
    std::printf("converter / objcopy time   %5.2f (goal %.1f)%s  processor time %5.2f\n", timeRatio, TIME_GOAL,
                timeMet ? "" : " MISSED", cpuRatio);
    std::printf("peak memory / input size   %5.2f (goal %.1f)%s\n", memoryRatio, MEMORY_GOAL, memoryMet ? "" : " MISSED");
    std::printf("double input / single time %5.2f (goal %.1f)%s\n", scale, SCALE_GOAL, scaleMet ? "" : " MISSED");
    return timeMet && memoryMet && scaleMet;
}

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
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--converter") == 0) converter = fs::absolute(argv[i + 1]).string();
        if (std::strcmp(argv[i], "--keep") == 0) kept = fs::absolute(argv[i + 1]);
    }
    const fs::path folder = kept.empty() ? fs::temp_directory_path() / ("dwc_bench." + std::to_string(::getpid())) : kept;
    fs::create_directories(folder);
    const Shape shapes[] = {
        {"copied-unit", makeCopiedUnit, COPIES},
        {"firmware", makeFirmware, FIRMWARE_COPIES},
    };
    bool met = true;
    for (const Shape& shape : shapes) met = measure(shape, folder, converter) && met;
    const ListShape listShapes[] = {
        {"overlapping-lists", true, NAMED_ENTRIES},
        {"many-lists", false, SHORT_LISTS},
    };
    for (const ListShape& shape : listShapes) met = measureLists(shape, folder, converter) && met;
    if (kept.empty()) fs::remove_all(folder);
    return met ? 0 : 1;
}
