// Feeds fuzzed bytes as a record file to the loader and the queries: the
// first 444 bytes are the header's fields, the rest the first block slot.
// Any file must be refused with an error or queried within its buffers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recorder/RecordErrors.h"
#include "recorder/RecordFormat.h"
#include "recorder/RecordReader.h"
#include "recorder/SampleRecords.h"

namespace {

constexpr size_t kHeaderFields = 444;

const std::string& RecordPath()
{
    static const std::string path = "/tmp/qmx_rec_file_" + std::to_string(getpid()) + ".rec";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace recorder;
    std::vector<uint8_t> file(kHeaderBytes, 0);
    std::memcpy(file.data(), data, std::min(size, kHeaderFields));
    if (size > 0 && data[0] != 'X') {
        std::memcpy(file.data(), kRecordMagic, sizeof kRecordMagic);  // most inputs get past the magic
        file[8] = 1;
    }
    if (size > kHeaderFields) {
        file.insert(file.end(), data + kHeaderFields, data + size);
    }
    if (FILE* f = std::fopen(RecordPath().c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    RecordReader reader;
    try {
        if (!reader.Load(RecordPath())) {
            return 0;
        }
        for (uint32_t type = 0; type < 16; ++type) {
            for (const KeyKind kind : {KeyKind::Number, KeyKind::Clock}) {
                std::vector<uint8_t> buffer(64);
                uint32_t total = 0;
                uint64_t next = 0;
                ScanOutput out;
                out.buffer = buffer.data();
                out.capacity = buffer.size();
                out.total = &total;
                out.next = &next;
                try {
                    reader.Scan(type, kind, 0, UINT64_MAX, out);
                } catch (const fpga_format_err&) {
                } catch (const qyn_fio_err&) {
                }
                if (out.used > out.capacity || out.used != uint64_t(out.written) * SampleRecordSize(type)) {
                    std::abort();
                }
            }
            reader.Range(type);
        }
    } catch (const qyn_fio_err&) {
    }
    reader.Unload();
    return 0;
}
