// A caller's whole programming job through the exported functions of the
// built libQVL.so, over a pseudo-terminal whose far end is the simulated
// KilnF ORV device of the tests, with a progress callback as callers give one;
// and a loop of small image calls, where the exported frame itself is most
// of the cost.
//   bench_export_job [--compare PATH] [--runs N]
// --compare loads another build of the library (an older one) beside it and
// times both in the same run, interleaved, with the ratios of their medians.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/QVL.h"
#include "flashlib/libqvl/JobWords.h"
#include "flashlib/libqvl/OrvJobDevice.h"
#include "sim/KilnFBootDevice.h"
#include "sim/PtyPeer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr u32 CRC32 = 2;
// One pair of clock reads is spread over this many calls, so reading the clock adds next to
// nothing to the time per call.
constexpr int SMALL_CALLS = 200000;

// One loaded build of the library. The pointers take their types from the QVL.h compiled in here,
// so a compared build must export the same names with the same signatures.
struct Library {
    std::string path;
    void* handle = nullptr;
// Adding a name to this list both declares its pointer, named with a trailing underscore, and
// binds it in Load.
#define BENCH_FUNCTIONS(X)                                                                                     \
    X(QVL_Open) X(QVL_Close) X(QVL_GetLastError) X(QVL_SetConnectInfo) X(QVL_Connect) X(QVL_SetupClock)        \
    X(QVL_SetupBaudrate) X(QVL_AutoProcedure) X(QVLHex_Create) X(QVLHex_Delete) X(QVLHex_SetData)            \
    X(QVLHex_GetData)
#define BENCH_DECLARE(name) decltype(&name) name##_ = nullptr;
    BENCH_FUNCTIONS(BENCH_DECLARE)
#undef BENCH_DECLARE

    bool Load()
    {
        // RTLD_LOCAL keeps the symbols of one build from resolving references in the next one
        // loaded, since both export the same names.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return false;
#define BENCH_BIND(name) name##_ = reinterpret_cast<decltype(&name)>(dlsym(handle, #name));
        BENCH_FUNCTIONS(BENCH_BIND)
#undef BENCH_BIND
        return QVL_Open_ != nullptr && QVLHex_GetData_ != nullptr;
    }
};

// Counted over all runs of all libraries and not reset between them; main divides by both numbers
// before printing.
u32 progressReports = 0;

u32 OnInformation(QVL_FLASHHANDLE*, u32 kind, u32, u32, void*)
{
    if (kind == EVENT_INFO_PROGRESS) ++progressReports;
    return 0;
}

// The job's image: the three areas' data of the tests' job.
bool FillImage(const Library& lib, QVL_HEXHANDLE* image)
{
    // The end address is exclusive: 0xFFFFF302 - 0xFFFFE100 gives 0x1202 bytes, the last at
    // 0xFFFFF301.
    std::vector<u8> code(0xFFFFF302 - 0xFFFFE100);
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<u8>("orv-job;"[i % 8]);
    const std::vector<u8> data(0x100093 - 0x100010, 0x5A);
    std::vector<u8> boot(0x10);
    for (size_t i = 0; i < boot.size(); ++i) boot[i] = static_cast<u8>(1 + i % 3);
    return lib.QVLHex_SetData_(image, 0xFFFFE100, static_cast<u32>(code.size()), code.data(), 0) == 0 &&
           lib.QVLHex_SetData_(image, 0x100010, static_cast<u32>(data.size()), data.data(), 0) == 0 &&
           lib.QVLHex_SetData_(image, 0xFF7FFFF0, static_cast<u32>(boot.size()), boot.data(), 0) == 0;
}

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct JobTimes {
    // A negative value marks a job that did not finish; main tests this one and stops.
    double whole = -1;  // open, connect, clock and rate, the job, close
    double job = -1;    // the combined call alone
};

// Builds a new simulated device and image for each job, so no run starts from flash contents that
// an earlier one programmed. This setup lies outside both times.
JobTimes RunJob(const Library& lib)
{
    sim::KilnFBootDevice device;
    orvjob::Configure(device.kilnf);
    orvjob::LeaveOldContents(device.kilnf);
    // The callback holds a reference to device. As peer is declared later it is destroyed first,
    // so the reference stays valid for as long as peer exists.
    PtyPeer peer{[&device](const std::vector<u8>& chunk) { return device.Feed(chunk); }};
    QVL_HEXHANDLE* image = lib.QVLHex_Create_();
    JobTimes times;
    if (image == nullptr || !FillImage(lib, image)) return times;

    const auto start = Clock::now();
    QVL_FLASHHANDLE* session = lib.QVL_Open_(PROTOCOL_GENERIC_ORV, TOOL_SERIAL, peer.SlavePath().c_str(),
                                            INTERFACE_SERIAL, 0, &OnInformation, nullptr);
    // Each step runs only if all before it succeeded, while the close and the image deletion below
    // are reached either way.
    bool ok = session != nullptr;
    ok = ok && lib.QVL_SetConnectInfo_(session, 1, orvjob::ID_CODE_SIZE, device.kilnf.idCode.data()) == 0;
    ok = ok && lib.QVL_Connect_(session, SERIAL_MODE_ENTRY, 0, CONNECT_FLAG_BIG_ENDIAN) == 0;
    ok = ok && lib.QVL_SetupClock_(session, 0, orvjob::INPUT_CLOCK, 0, 0) == 0;
    ok = ok && lib.QVL_SetupBaudrate_(session, orvjob::RATE) == 0;
    const auto jobStart = Clock::now();
    ok = ok && lib.QVL_AutoProcedure_(session, JOB, image, orvjob::AREA_COUNT, orvjob::STARTS, orvjob::ENDS, CRC32,
                                     0) == 0;
    // Taken before the close, so it covers the combined call alone, whereas the whole time is read
    // after the session is closed.
    const double job = Seconds(jobStart);
    if (session != nullptr) lib.QVL_Close_(session, 0);
    const double whole = Seconds(start);
    lib.QVLHex_Delete_(image);
    if (!ok) {
        std::fprintf(stderr, "%s: the job failed with %08X\n", lib.path.c_str(), lib.QVL_GetLastError_());
        return times;
    }
    return {whole, job};
}

// Nanoseconds per small image read through the exported frame.
double SmallCalls(const Library& lib)
{
    QVL_HEXHANDLE* image = lib.QVLHex_Create_();
    const u8 bytes[4] = {1, 2, 3, 4};
    lib.QVLHex_SetData_(image, 0x1000, 4, bytes, 0);
    u8 out[4];
    const auto start = Clock::now();
    for (int i = 0; i < SMALL_CALLS; ++i) lib.QVLHex_GetData_(image, 0x1000, 4, out, 0);
    // Seconds to nanoseconds per call: a loop of 0.002 s gives 0.002 * 1e9 / 200000 = 10 ns.
    const double ns = Seconds(start) * 1e9 / SMALL_CALLS;
    lib.QVLHex_Delete_(image);
    return ns;
}

// Takes a copy, so sorting leaves the caller's run order alone. The list must not be empty; for an
// even count the upper middle value is returned, the third smallest of four.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // The built library stays at index 0, which the ratios at the end use as their numerator.
    std::vector<Library> libraries{{QVL_LIBRARY}};
    int runs = 9;
    // Options are read in pairs of name and value. A last name without a value is left out, an
    // unknown pair is skipped, and --compare may be repeated.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--compare") == 0) libraries.push_back({argv[i + 1]});
        // Text that is no number gives 0 and is raised to 1, which keeps the medians' lists filled
        // and the division by runs valid.
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }
    for (Library& lib : libraries) {
        if (!lib.Load()) {
            std::fprintf(stderr, "cannot load %s: %s\n", lib.path.c_str(), dlerror());
            return 1;
        }
    }

    std::vector<std::vector<double>> whole(libraries.size()), job(libraries.size()), small(libraries.size());
    // Each round times every library once, so a slow change in machine load falls on all of them
    // rather than on one.
    for (int run = 0; run < runs; ++run) {
        for (size_t l = 0; l < libraries.size(); ++l) {
            const JobTimes t = RunJob(libraries[l]);
            if (t.whole < 0) return 1;
            whole[l].push_back(t.whole);
            job[l].push_back(t.job);
            small[l].push_back(SmallCalls(libraries[l]));
        }
    }

    // Integer division: 180 reports over 9 runs of 2 libraries print as 10. If the builds report
    // differently, this is their average rounded down.
    std::printf("median of %d interleaved runs; %u progress reports per job\n", runs, progressReports / runs /
                static_cast<u32>(libraries.size()));
    for (size_t l = 0; l < libraries.size(); ++l) {
        std::printf("%s\n  whole job %.4f s, combined call %.4f s, small image read %.1f ns\n",
                    libraries[l].path.c_str(), Median(whole[l]), Median(job[l]), Median(small[l]));
    }
    // A ratio below 1 means the built library took less time than the compared one.
    for (size_t l = 1; l < libraries.size(); ++l) {
        std::printf("first / compared: whole job %.3f, combined call %.3f, small image read %.3f\n",
                    Median(whole[0]) / Median(whole[l]), Median(job[0]) / Median(job[l]),
                    Median(small[0]) / Median(small[l]));
    }
    return 0;
}
