// The INI key index against key names chosen to share one value of the
// standard library's string hash, at two sizes four times apart (the time
// ratio of the pair tells whether the cost grows with N or with its square),
// and one lookup of the last of many keys beside the plain scan for it, with
// the heap bytes per key line that the reader holds after the lookup.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image/IniReader.h"
#include "image/TextReader.h"

namespace {

// The heap bytes in use, mapped blocks included.
u64 HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// libstdc++'s 64-bit string hash: 8-byte blocks mixed by an invertible step
// into a state with a fixed seed. For any first block, a second block that
// brings the state to one chosen value can be computed, so every 16-byte
// name made that way has the same hash.
constexpr u64 MUL = 0xC6A4A7935BD1E995ull;
constexpr u64 SEED = 0xC70F6907ull;
constexpr u64 ShiftMix(u64 v)
{
    return v ^ (v >> 47);  // its own inverse
}
constexpr u64 Inverse(u64 odd)
{
    u64 x = odd;
    for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
    return x;
}
constexpr u64 MUL_INVERSE = Inverse(MUL);
static_assert(MUL * MUL_INVERSE == 1);

std::vector<std::string> CollidingNames(u32 count)
{
    constexpr u64 TARGET = 0x0123456789ABCDEFull;
    std::vector<std::string> names;
    for (u32 i = 0; names.size() < count; ++i) {
        char first[9];
        std::snprintf(first, sizeof first, "K%07X", i);
        u64 a = 0;
        std::memcpy(&a, first, 8);
        const u64 state = ((SEED ^ (16 * MUL)) ^ (ShiftMix(a * MUL) * MUL)) * MUL;
        const u64 mixed = (TARGET * MUL_INVERSE) ^ state;
        const u64 b = ShiftMix(mixed * MUL_INVERSE) * MUL_INVERSE;
        char second[8];
        std::memcpy(second, &b, 8);
        const std::string_view tail(second, 8);
        if (tail.find_first_of(std::string_view("\r\n=\0", 4)) != std::string_view::npos) continue;
        names.push_back(std::string(first, 8) + std::string(tail));
    }
    return names;
}

std::string Section(const std::vector<std::string>& names)
{
    std::string text = "[Header]\r\nVersion=1\r\n[S]\r\n";
    for (const std::string& name : names) text += name + "=1\r\n";
    return text + "[T]\r\nk=v\r\n";
}

// A missing key, as a reader asks for optional ones, then every key in order.
void BM_CollidingKeyNames(benchmark::State& state)
{
    const std::vector<std::string> names = CollidingNames(static_cast<u32>(state.range(0)));
    const std::hash<std::string_view> hash;
    for (const std::string& name : names) {
        if (hash(name) != hash(names.front())) {
            state.SkipWithError("this standard library hashes strings otherwise: the names do not collide");
            return;
        }
    }
    const std::string text = Section(names);
    for (auto _ : state) {
        IniReader ini{TextReader(text.data(), static_cast<u32>(text.size()))};
        std::string value;
        bool found = !ini.ReadKey("S", "missing", "", value);
        for (const std::string& name : names) found = found && ini.ReadKey("S", name, "", value);
        if (!found) state.SkipWithError("a key was not found");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CollidingKeyNames)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

std::string ManyKeys(u32 count)
{
    std::string text = "[S]\r\n";
    char line[32];
    for (u32 i = 0; i < count; ++i) text.append(line, std::snprintf(line, sizeof line, "Key%u=%u\r\n", i, i));
    return text;
}

std::string LastKey(u32 count)
{
    return "Key" + std::to_string(count - 1);
}

void BM_LastOfManyKeys(benchmark::State& state)
{
    const u32 count = static_cast<u32>(state.range(0));
    const std::string text = ManyKeys(count);
    const std::string key = LastKey(count);
    u64 bytes = 0;
    for (auto _ : state) {
        const u64 before = HeapInUse();
        IniReader ini{TextReader(text.data(), static_cast<u32>(text.size()))};
        std::string value;
        if (!ini.ReadKey("S", key, "", value)) state.SkipWithError("the key was not found");
        bytes = HeapInUse() - before;
    }
    state.counters["bytes_per_line"] = static_cast<double>(bytes) / count;
}
BENCHMARK(BM_LastOfManyKeys)->Arg(1 << 19)->Arg(1 << 21)->Unit(benchmark::kMillisecond);

// What the lookup has to do at least: read the lines up to the key's.
void BM_ScanForTheLastOfManyKeys(benchmark::State& state)
{
    const u32 count = static_cast<u32>(state.range(0));
    const std::string text = ManyKeys(count);
    const std::string key = LastKey(count);
    for (auto _ : state) {
        TextReader lines(text.data(), static_cast<u32>(text.size()));
        std::string_view line;
        bool found = false;
        while (!found && lines.ReadLine(line, nullptr)) found = line.substr(0, line.find('=')) == key;
        if (!found) state.SkipWithError("the key was not found");
    }
}
BENCHMARK(BM_ScanForTheLastOfManyKeys)->Arg(1 << 19)->Arg(1 << 21)->Unit(benchmark::kMillisecond);

}  // namespace
