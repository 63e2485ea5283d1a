// Feeds fuzzed bytes as a record file to the loader and the queries. The
// input: the header's first 444 bytes (the magic and version are put right
// unless the input starts with 'X'); a layout byte (slot count modulo 5; bit
// 7: the file ends inside the last slot, else it holds whole slots); three
// queries of 18 bytes; then per slot its block head and first data words.
// Slots are written sparse in a tmpfs file, so a multi-block ring costs a
// few small writes. Any file must be refused or queried within its buffers;
// a query that reaches a slot the file lacks ends with a file error.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/common/FuzzScratch.h"
#include "recorder/RecordErrors.h"
#include "recorder/RecordFormat.h"
#include "recorder/RecordReader.h"
#include "recorder/SampleRecords.h"

namespace {

using namespace recorder;

constexpr size_t kHeaderFields = 444;
constexpr uint32_t kMaxSlots = 5;
constexpr uint8_t kCutLastSlot = 0x80;
constexpr size_t kQueries = 3;
constexpr size_t kQueryBytes = 18;
constexpr size_t kSlotInputBytes = kBlockHeadBytes + 64 * 4;

// selector: frame type in bits 0-3; 0x10 keys by number; 0x20 sizes only;
// 0x40 without a total. Then the buffer's capacity and the two bounds.
struct FuzzQuery {
    uint8_t selector = 0;
    uint8_t capacity = 0;
    uint64_t low = 0, high = 0;
};

// The input read front to back; what is missing reads as zero.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    void Take(uint8_t* out, size_t count)
    {
        const size_t n = std::min(count, size_ - at_);
        std::memcpy(out, data_ + at_, n);
        std::memset(out + n, 0, count - n);
        at_ += n;
    }
    uint8_t Byte()
    {
        uint8_t b = 0;
        Take(&b, 1);
        return b;
    }
    const uint8_t* Rest() const { return data_ + at_; }
    size_t Left() const { return size_ - at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

uint64_t Le64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = v << 8 | p[i];
    }
    return v;
}

// Writes the header and the slots' given bytes at their offsets; the file's
// length follows the layout byte.
bool WriteRecord(const std::string& path, const uint8_t* header, const uint8_t* slots, size_t slotBytes,
                 uint8_t layout)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = pwrite(fd, header, kHeaderBytes, 0) == ssize_t(kHeaderBytes);
    const uint32_t count = (layout & ~kCutLastSlot) % kMaxSlots;
    uint64_t end = kHeaderBytes + uint64_t(count) * kBlockBytes;
    for (uint32_t k = 0; k < count && ok; ++k) {
        const size_t at = std::min(slotBytes, k * kSlotInputBytes);
        // The last slot takes the rest of the input, up to a whole block.
        const size_t given = slotBytes - at;
        const size_t length = std::min<size_t>(k + 1 == count ? given : std::min(given, kSlotInputBytes), kBlockBytes);
        ok = pwrite(fd, slots + at, length, off_t(BlockOffset(k))) == ssize_t(length);
        if (k + 1 == count && (layout & kCutLastSlot) != 0) {
            end = BlockOffset(k) + length;
        }
    }
    ok = ok && ftruncate(fd, off_t(end)) == 0;
    return close(fd) == 0 && ok;
}

void RunQuery(RecordReader& reader, const FuzzQuery& q)
{
    const uint32_t type = q.selector & 0xF;
    std::vector<uint8_t> buffer(q.capacity);
    uint32_t total = 0;
    uint64_t next = 0;
    ScanOutput out;
    if ((q.selector & 0x20) == 0) {
        out.buffer = buffer.data();
        out.capacity = buffer.size();
    }
    out.total = (q.selector & 0x40) == 0 ? &total : nullptr;
    out.next = &next;
    try {
        reader.Scan(type, (q.selector & 0x10) != 0 ? KeyKind::Number : KeyKind::Clock, q.low, q.high, out);
    } catch (const fpga_format_err&) {
        return;
    } catch (const qyn_fio_err&) {
        return;  // a block that cannot be reached or read
    }
    if (out.buffer != nullptr) {
        FUZZ_CHECK(out.used <= out.capacity);
        FUZZ_CHECK(out.used == uint64_t(out.written) * SampleRecordSize(type));
    } else {
        FUZZ_CHECK(out.written == 0);
    }
    FUZZ_CHECK(out.total == nullptr || total >= out.written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFile file("record.rec");
    Input in(data, size);

    std::vector<uint8_t> header(kHeaderBytes, 0);
    in.Take(header.data(), kHeaderFields);
    if (size > 0 && data[0] != 'X') {
        std::memcpy(header.data(), kRecordMagic, sizeof kRecordMagic);  // most inputs get past the magic
        header[8] = 1;
    }
    const uint8_t layout = in.Byte();
    FuzzQuery queries[kQueries];
    for (FuzzQuery& q : queries) {
        uint8_t bytes[kQueryBytes];
        in.Take(bytes, kQueryBytes);
        q = {bytes[0], bytes[1], Le64(bytes + 2), Le64(bytes + 10)};
    }
    if (!WriteRecord(file.Path(), header.data(), in.Rest(), in.Left(), layout)) {
        return 0;
    }

    RecordReader reader;
    try {
        if (!reader.Load(file.Path())) {
            return 0;
        }
    } catch (const qyn_fio_err&) {
        return 0;
    }
    for (const FuzzQuery& q : queries) {
        RunQuery(reader, q);
    }
    for (uint32_t type = 0; type < kFrameTypes; ++type) {
        reader.Range(type);
    }
    reader.Unload();
    return 0;
}
