#pragma once
// The converter against arm-none-eabi-objcopy copying the same file, each as
// a whole process, on two shapes of ELF image with about 30 MB of debug
// sections made in a folder, each also at twice the size: one generated C
// unit of many types and functions copied with prefixed symbols, and
// firmware of a few hundred small units that all include one large device
// header (FirmwareUnits.h), so that .debug_info holds many small DIEs. Both
// are compiled with -gdwarf-3 -O1. The tools take turns run by run; the
// medians, the converter's time as a fraction of objcopy's, its peak
// resident memory as a multiple of the input's size and the time of the
// double image as a multiple of the single one's are printed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "FirmwareUnits.h"
#include "ProcessTiming.h"

namespace bench::objcopy {

namespace fs = std::filesystem;

constexpr int RUNS = 11;
constexpr int TYPES = 400;            // types and functions in the unit: about 350 KB of debug sections
constexpr int COPIES = 85;            // about 30 MB
constexpr int FIRMWARE_UNITS = 8;     // distinct units, about 110 KB of debug sections each
constexpr int FIRMWARE_OWN_TYPES = 40;
constexpr int FIRMWARE_COPIES = 36;   // of all of them: 288 units, about 30 MB
constexpr double TIME_GOAL = 2.0;     // of objcopy's time
constexpr double MEMORY_GOAL = 3.0;   // of the input's size
constexpr double SCALE_GOAL = 2.2;    // twice the input

inline void writeUnit(const fs::path& path)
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

inline bool compile(const fs::path& source, const fs::path& object)
{
    return RunQuietly({"arm-none-eabi-gcc", "-mthumb", "-gdwarf-3", "-O1", "-c", source.string(), "-o", object.string()});
}

// Links copies of one object, each with its symbols prefixed by u<k>_.
inline bool link(const fs::path& object, int copies, const std::string& entry, const std::string& image)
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
inline bool makeCopiedUnit(const fs::path& folder, int copies, const std::string& image)
{
    const fs::path object = folder / "unit.o";
    if (!fs::exists(object)) {
        writeUnit(folder / "unit.c");
        if (!compile(folder / "unit.c", object)) return false;
    }
    return link(object, copies, "unit_entry", image);
}

// Firmware: the distinct units in one relocatable object, copied.
inline bool makeFirmware(const fs::path& folder, int copies, const std::string& image)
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

inline uintmax_t debugBytes(const std::string& image)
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
inline bool measure(const Shape& shape, const fs::path& folder, const std::string& converter,
                    const std::string& before = {})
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
    // Another build, such as the one before a change, in the same turns.
    if (!before.empty()) {
        tools.emplace_back("before", std::vector<std::string>{before, at("_single.elf"), at("_before.elf")});
        tools.emplace_back("before x2", std::vector<std::string>{before, at("_double.elf"), at("_before2.elf")});
    }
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
    if (!before.empty())
        std::printf("before / objcopy time      %5.2f; this build / the one before %5.2f, x2 %5.2f\n",
                    Median(tools[3].seconds) / objcopy, ours / Median(tools[3].seconds),
                    twice / Median(tools[4].seconds));
    return timeMet && memoryMet && scaleMet;
}

}  // namespace bench::objcopy
