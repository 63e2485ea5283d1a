/*
 * Decides which sections own bytes of the file, cuts a range of offsets into sections and fillers,
 * and later maps input offsets to output ones. sectionExtents supplies the extents that planPieces
 * walks in file order. movedOffset works apart from both, on a list of moves sorted by input
 * offset.
 */
#include "image/ExtentLayout.h"

#include <algorithm>
#include <numeric>

namespace dwc {

namespace {

// Indices of the sections holding file bytes, by offset, then index.
std::vector<int> byOffset(const std::vector<SectionExtent>& extents)
{
    std::vector<int> order;
    for (size_t i = 0; i < extents.size(); ++i)
        if (extents[i].inFile) order.push_back(int(i));
    // Stable, so sections at the same offset stay in index order and the lowest index wins.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return extents[size_t(a)].offset < extents[size_t(b)].offset; });
    return order;
}

}  // namespace

std::vector<SectionExtent> sectionExtents(const std::vector<SectionHeader>& headers,
                                          const std::vector<uint32_t>& paddedSizes, uint32_t imageSize)
{
    std::vector<SectionExtent> extents(headers.size());
    std::vector<uint32_t> dataStarts;
    for (size_t i = 0; i < headers.size(); ++i) {
        const SectionHeader& h = headers[i];
        // Provisional for SHT_NOBITS sections: the second loop settles inFile once all data starts
        // are known.
        extents[i] = {h.offset, h.size, std::max(h.size, paddedSizes[i]), h.size != 0};
        if (h.size != 0 && h.type != elf::SHT_NOBITS) dataStarts.push_back(h.offset);
    }
    std::sort(dataStarts.begin(), dataStarts.end());
    for (size_t i = 0; i < headers.size(); ++i) {
        const SectionHeader& h = headers[i];
        if (h.type != elf::SHT_NOBITS || h.size == 0) continue;
        const uint64_t end = uint64_t(h.offset) + h.size;
        // For SHT_NOBITS at 0x100 with size 0x20, data starting at 0x110 puts it outside the file,
        // while data starting at 0x120 does not.
        const auto next = std::lower_bound(dataStarts.begin(), dataStarts.end(), h.offset);
        extents[i].inFile = end <= imageSize && (next == dataStarts.end() || *next >= end);
    }
    return extents;
}

std::vector<Piece> planPieces(const std::vector<SectionExtent>& extents, uint32_t start, uint32_t end)
{
    std::vector<Piece> pieces;
    const std::vector<int> order = byOffset(extents);
    uint64_t at = start;
    size_t next = 0;
    while (at < end) {
        while (next < order.size() && extents[size_t(order[next])].offset < at) ++next;
        if (next == order.size() || extents[size_t(order[next])].offset >= end) {
            pieces.push_back({-1, uint32_t(at), uint32_t(end - at)});
            break;
        }
        const int index = order[next];
        const SectionExtent& e = extents[size_t(index)];
        if (e.offset > at) {
            pieces.push_back({-1, uint32_t(at), uint32_t(e.offset - at)});
            at = e.offset;
            continue;
        }
        pieces.push_back({index, e.offset, 0});
        ++next;
        // With offset 0x100, size 0xe and padded size 0x10, a section at 0x10e cuts the advance to
        // 0xe; one at 0x110 leaves it at 0x10.
        uint64_t advance = e.paddedSize;
        if (e.paddedSize > e.size) {
            const uint64_t inputEnd = uint64_t(e.offset) + e.size;
            for (size_t k = next; k < order.size(); ++k) {
                const uint64_t other = extents[size_t(order[k])].offset;
                if (other >= uint64_t(e.offset) + e.paddedSize) break;
                if (other >= inputEnd) {
                    advance = e.size;
                    break;
                }
            }
        }
        // Never 0, since ordered sections have a size, so the loop ends.
        at += advance;
    }
    return pieces;
}

// With moves 100 to 120 and 200 to 260, offset 150 gives 170 and 210 gives 270.
uint32_t movedOffset(const std::vector<PieceMove>& moves, uint32_t offset)
{
    const auto after =
        std::upper_bound(moves.begin(), moves.end(), offset, [](uint32_t o, const PieceMove& m) { return o < m.from; });
    if (after == moves.begin()) return offset;
    const PieceMove& in = *(after - 1);
    return uint32_t(uint64_t(in.to) + (offset - in.from));
}

}  // namespace dwc
