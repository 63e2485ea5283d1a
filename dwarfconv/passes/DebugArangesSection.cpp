#include "passes/DebugArangesSection.h"

#include "core/Endian.h"
#include "passes/DebugInfoSection.h"

namespace dwc {

namespace {

constexpr int32_t UNIT_OFFSET_AT = 6;

uint32_t readSized(ByteCursor& cursor, uint8_t size)
{
    if (size == 2) return cursor.read16();
    if (size == 4) return cursor.read32();
    return 0;
}

}  // namespace

ArangeTuples readArangeTuples(const ByteCursor& set)
{
    ByteCursor cursor = set;
    cursor.skip(-int64_t(cursor.position()));
    cursor.skip(UNIT_OFFSET_AT + 4);
    const uint8_t addressSize = cursor.read8();
    const uint8_t segmentSize = cursor.read8();
    ArangeTuples tuples;
    const int32_t tupleSize = segmentSize + 2 * addressSize;
    if (cursor.overrun() || (addressSize != 2 && addressSize != 4)) return tuples;
    // The maker's compilers write the tuples right behind the header; the
    // padding that other producers put there reads as a tuple.
    while (cursor.remaining() >= tupleSize) {
        const uint32_t segment = readSized(cursor, segmentSize);
        if (segmentSize != 2 && segmentSize != 4) cursor.skip(segmentSize);
        const uint32_t address = readSized(cursor, addressSize);
        const uint32_t length = readSized(cursor, addressSize);
        if (segment == 0 && address == 0 && length == 0) continue;
        tuples.emplace_back(address, length);
    }
    return tuples;
}

void DebugArangesSection::prepare()
{
    if (prepared_) return;
    prepared_ = true;
    copy_.assign(input().data(), input().data() + input().length());
    const bool be = image().bigEndian;
    int64_t at = 0;
    while (int64_t(copy_.size()) - at >= 10) {
        const int64_t size = int64_t(load32(copy_.data() + at, be)) + 4;
        if (size > int64_t(copy_.size()) - at) break;
        sets_.emplace_back(copy_.data() + at, int32_t(size), be);
        at += size;
    }
}

void DebugArangesSection::buildUnitRanges(DebugRangesSection& ranges)
{
    prepare();
    for (ByteCursor set : sets_) {
        std::vector<AddressRange> list;
        for (const auto& [address, length] : readArangeTuples(set)) list.emplace_back(address, address + length);
        set.skip(UNIT_OFFSET_AT);
        ranges.addUnitList(set.read32(), std::move(list));
    }
}

bool DebugArangesSection::convert()
{
    prepare();
    for (ByteCursor set : sets_) {
        set.skip(UNIT_OFFSET_AT);
        const uint32_t unit = set.read32();
        if (set.overrun() || !info_) continue;
        if (const auto place = info_->findUnit(unit)) {
            set.skip(-4);
            set.write32(place->offset);
        }
    }
    // The copy's bytes are the output; the sets keep pointing into it.
    setOwnOutput(copy_);
    return true;
}

}  // namespace dwc
