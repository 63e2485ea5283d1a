// Feeds fuzzed bytes as a raw sample stream to the recorder, then loads the
// record it wrote: whatever the stream held, the record must load and its
// queries must agree with its header.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "recorder/FacilityCode.h"
#include "recorder/RecFrame.h"
#include "recorder/RecordErrors.h"
#include "recorder/RecordReader.h"
#include "recorder/RecordWriter.h"

namespace {

const std::string& RecordPath()
{
    static const std::string path = "/tmp/qmx_rec_stream_" + std::to_string(getpid()) + ".rec";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace recorder;
    // The decoder alone: no frame grows past the longest one.
    KtwQynRecFrame decoder;
    decoder.Reset();
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t w = uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 8 |
                           data[i + 3];
        try {
            if (decoder.Feed(w)) {
                if (decoder.SizeInWords() > kMaxFrameWords || decoder.type >= 16) {
                    std::abort();
                }
                decoder.Reset();
            }
        } catch (const fpga_format_err&) {
        }
    }

    const uint32_t code = RecordStream(RecordPath(), [&](const auto& add) {
        add(data, size);
        return ktw::kOk;
    });
    if (code == ktw::kErrFileOpen) {
        return 0;
    }
    RecordReader reader;
    if (!reader.Load(RecordPath())) {
        std::abort();  // the recorder's own file must read back
    }
    for (uint32_t type = 0; type < 16; ++type) {
        uint32_t total = 0;
        ScanOutput out;
        out.total = &total;
        reader.Scan(type, KeyKind::Number, 0, UINT64_MAX, out);
        const SampleRange range = reader.Range(type);
        if (range.count != 0 && range.count != total) {
            std::abort();
        }
    }
    reader.Unload();
    std::remove(RecordPath().c_str());
    return 0;
}
