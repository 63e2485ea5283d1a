// Block searches of the image over the whole address space: an empty image,
// 16 MiB of dense data, and one byte every 256 KiB.
#include <benchmark/benchmark.h>

#include <vector>

#include "image/HexBuffer.h"

namespace {

enum Layout { EMPTY, DENSE, SPREAD };

const HexBuffer& Image(Layout layout)
{
    static HexBuffer images[3];
    static bool filled = false;
    if (!filled) {
        images[DENSE].FillData(0, 0x1000000, 0x5A, 0);
        for (u64 a = 0; a < (u64{1} << 32); a += 0x40000) images[SPREAD].FillData(static_cast<u32>(a), 1, 0x5A, 0);
        filled = true;
    }
    return images[layout];
}

void BM_IsBlank(benchmark::State& state)
{
    const HexBuffer& image = Image(static_cast<Layout>(state.range(0)));
    // Over the dense image the first address already holds data; start
    // above it so the whole rest of the space is searched.
    for (auto _ : state) benchmark::DoNotOptimize(image.IsBlank(0x1000000, 0xFFFFFFFF));
}

void BM_Find(benchmark::State& state)
{
    const HexBuffer& image = Image(static_cast<Layout>(state.range(0)));
    u32 start = 0;
    u64 size = 0;
    for (auto _ : state) benchmark::DoNotOptimize(image.Find(0, 0xFFFFFFFF, start, size));
}

void BM_GetDataRange(benchmark::State& state)
{
    const HexBuffer& image = Image(static_cast<Layout>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(image.GetDataRange(0, 0xFFFFFFFF));
}

BENCHMARK(BM_IsBlank)->Arg(EMPTY)->Arg(DENSE)->Arg(SPREAD);
BENCHMARK(BM_Find)->Arg(EMPTY)->Arg(DENSE)->Arg(SPREAD);
BENCHMARK(BM_GetDataRange)->Arg(EMPTY)->Arg(DENSE)->Arg(SPREAD);

}  // namespace
