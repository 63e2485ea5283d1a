// The facility recorder's hot paths, run by hand:
//  - recording a 256 MiB sample stream into a record file, beside dd writing
//    the same number of bytes into the same folder (median of three runs);
//  - one query on a 1 GiB record and on a 256 MiB one: the block search reads
//    about log2(blocks) heads, then decodes one block, so the larger record
//    should cost only a little more.
// Files go to a temporary folder that is removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Timing.h"
#include "recorder/FacilityCode.h"
#include "recorder/RecordReader.h"
#include "recorder/RecordWriter.h"
#include "sim/emu/SampleStream.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;

// 1 MiB of type-6 counter frames (middle clock word and size word, a high
// clock word where the middle part wraps) with rising clocks.
std::vector<uint8_t> Piece(uint64_t* clock, bool first)
{
    emusim::SampleStream s;
    if (first) {
        s.Add({6, *clock, true, false, 1, 0, {}});
    }
    while (s.bytes.size() + 12 <= 1048576) {
        const uint64_t last = *clock;
        *clock += 256;
        // A new high part whenever the middle part wraps.
        const bool high = (*clock >> 28) != (last >> 28);
        s.Add({6, *clock, high, true, 1, uint32_t(*clock >> 8) & 0xFFFF, {}});
    }
    while (s.bytes.size() < 1048576) {
        s.Word(0xFFFFFFFF);
    }
    return s.bytes;
}

std::vector<std::vector<uint8_t>> Stream(uint32_t mebibytes, uint64_t* frames)
{
    uint64_t clock = 0x10000000;
    std::vector<std::vector<uint8_t>> pieces;
    for (uint32_t i = 0; i < mebibytes; ++i) {
        pieces.push_back(Piece(&clock, i == 0));
    }
    *frames = (clock - 0x10000000) / 256 + 1;
    return pieces;
}

void Record(const std::string& path, const std::vector<std::vector<uint8_t>>& pieces)
{
    const uint32_t code = recorder::RecordStream(path, [&](const auto& add) {
        for (const auto& piece : pieces) {
            add(piece.data(), piece.size());
        }
        return ktw::kOk;
    });
    if (code != 0) {
        std::fprintf(stderr, "recording failed: 0x%X\n", code);
        std::exit(1);
    }
}

double QueryMicroseconds(const std::string& path, uint64_t frames)
{
    recorder::RecordReader reader;
    if (!reader.Load(path)) {
        std::exit(1);
    }
    std::mt19937_64 rng(53);
    std::vector<double> times;
    std::vector<uint8_t> buffer(16);
    for (int i = 0; i < 41; ++i) {
        const uint64_t n = rng() % frames;
        recorder::ScanOutput out;
        out.buffer = buffer.data();
        out.capacity = buffer.size();
        const auto start = Clock::now();
        reader.Scan(6, recorder::KeyKind::Number, n, n, out);
        times.push_back(Seconds(start) * 1e6);
        if (out.written != 1) {
            std::fprintf(stderr, "sample %llu not found\n", static_cast<unsigned long long>(n));
            std::exit(1);
        }
    }
    reader.Unload();
    return Median(times);
}

}  // namespace

int main()
{
    char pattern[] = "/tmp/tessaro_recorder_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::filesystem::path dir = pattern;
    const std::string record = (dir / "stream.rec").string();
    const std::string ddFile = (dir / "dd.bin").string();

    uint64_t small = 0;
    const auto smallStream = Stream(256, &small);
    std::vector<double> recordTimes, ddTimes;
    for (int run = 0; run < 3; ++run) {
        auto start = Clock::now();
        Record(record, smallStream);
        recordTimes.push_back(Seconds(start));
        const uint64_t bytes = std::filesystem::file_size(record);
        const std::string dd = "dd if=/dev/zero of='" + ddFile + "' bs=1048576 count=" +
                               std::to_string(bytes / 1048576) + " status=none";
        start = Clock::now();
        if (std::system(dd.c_str()) != 0) {
            return 1;
        }
        ddTimes.push_back(Seconds(start));
        std::filesystem::remove(ddFile);
    }
    const double recordS = Median(recordTimes), ddS = Median(ddTimes);
    std::printf("record 256 MiB stream: %.3f s (%.0f MiB/s); dd same bytes: %.3f s; ratio %.2f\n", recordS,
                256 / recordS, ddS, recordS / ddS);

    const double smallUs = QueryMicroseconds(record, small);
    const std::string large = (dir / "large.rec").string();
    uint64_t largeFrames = 0;
    Record(large, Stream(1024, &largeFrames));
    const double largeUs = QueryMicroseconds(large, largeFrames);
    std::printf("one-sample query: 256 MiB record %.0f us, 1 GiB record %.0f us; ratio %.2f (size ratio 4)\n",
                smallUs, largeUs, largeUs / smallUs);
    std::filesystem::remove_all(dir);
    return 0;
}
