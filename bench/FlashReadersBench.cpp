// The flash library's readers on long lists: an image file with N Lockbit
// ranges, a device parameter file with N blocks, and a caller's walk over an
// image of N sparse blocks, block after block to the end of the space. Each
// runs at two sizes four times apart, so the time ratio of a row pair tells
// whether the cost grows with N or with its square.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/DeviceInfo.h"
#include "api/core/QVL.h"
#include "image/HexBuffer.h"

namespace {

std::string Range(u32 i)
{
    char text[64];
    // Apart from each other, so that no two ranges merge.
    std::snprintf(text, sizeof text, "Range%u=0x%08X,0x%08X\r\n", i, i * 0x100, i * 0x100 + 0x7F);
    return text;
}

// No checksum section: an image file without one passes its check.
std::string ImageFile(u32 ranges)
{
    std::string text = "[Header]\r\nType=Quillon Image File\r\nVersion=1\r\n\r\n[FlashData0]\r\nS9030000FC\r\n\r\n"
                       "[FlashOptions]\r\nProtection=\r\n\r\n[Lockbit]\r\nCount=" +
                       std::to_string(ranges) + "\r\n";
    for (u32 i = 0; i < ranges; ++i) text += Range(i);
    return text + "\r\n[OTP]\r\nCount=0\r\n";
}

void BM_ImageFileLockbitRanges(benchmark::State& state)
{
    const std::string text = ImageFile(static_cast<u32>(state.range(0)));
    for (auto _ : state) {
        HexBuffer image;
        if (image.LoadFileFromMemory(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()), 0) != 0)
            state.SkipWithError("the image file does not load");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ImageFileLockbitRanges)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

// An empty Checksum value is no code to test, so the file needs none.
std::string ParameterFile(u32 blocks)
{
    std::string text =
        "[Header]\r\nDescription=Quillon Configuration File\r\nFile Type=3.3\r\n"
        "[Device Info]\r\nDevice Type=3\r\nProtocol=1\r\nMemory Area Count=0\r\n"
        "[Block Info]\r\nBlock Count=" +
        std::to_string(blocks) + "\r\n";
    for (u32 n = 0; n < blocks; ++n) {
        char line[64];
        std::snprintf(line, sizeof line, "Block %u=0x%08X,0x%08X\r\n", n, n * 0x400, n * 0x400 + 0x3FF);
        text += line;
    }
    return text + "[Checksum]\r\nChecksum=\r\n";
}

void BM_ParameterFileBlocks(benchmark::State& state)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("bench_flash_readers_" + std::to_string(state.range(0)) + ".ini");
    std::ofstream(path, std::ios::binary) << ParameterFile(static_cast<u32>(state.range(0)));
    for (auto _ : state) {
        DeviceInfo device;
        device.deviceType = 3;
        if (device.LoadParameter(path.c_str()) != 0) state.SkipWithError("the parameter file does not load");
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParameterFileBlocks)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

// One byte every 256 bytes: each is a block of its own at unit 4.
void BM_DataBlockWalk(benchmark::State& state)
{
    const u32 blocks = static_cast<u32>(state.range(0));
    QVL_HEXHANDLE* image = QVLHex_Create();
    for (u32 i = 0; i < blocks; ++i) QVLHex_FillData(image, 0x10000 + i * 0x100, 1, 0x5A, 0);
    for (auto _ : state) {
        u32 found = 0;
        u32 start = 0;
        u32 blockStart = 0;
        u32 blockSize = 0;
        while (QVLHex_FindDataBlock(image, start, 0xFFFFFFFF, &blockStart, &blockSize, 4) == 0 && blockSize != 0) {
            ++found;
            start = blockStart + blockSize;
        }
        if (found != blocks) state.SkipWithError("the walk missed blocks");
    }
    QVLHex_Delete(image);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * blocks);
}
BENCHMARK(BM_DataBlockWalk)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond);

}  // namespace
