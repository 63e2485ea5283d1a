#pragma once
// How the bytes between the header area and the section-header table are cut
// into output pieces: the sections that hold file bytes, in file order, and
// fillers over the gaps between them.
#include <cstdint>
#include <vector>

#include "core/ElfFormat.h"

namespace dwc {

struct SectionExtent {
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t paddedSize = 0;  // the output length at creation (a padded code section is longer)
    bool inFile = false;      // the section holds bytes of the file
};

// The extents of the sections of an image of imageSize bytes. A section holds
// file bytes when its size is not 0; a SHT_NOBITS one only when its extent
// lies in the file and no other section's data starts inside it.
std::vector<SectionExtent> sectionExtents(const std::vector<SectionHeader>& headers,
                                          const std::vector<uint32_t>& paddedSizes, uint32_t imageSize);

struct Piece {
    int section = -1;  // -1: a filler
    uint32_t offset = 0;
    uint32_t length = 0;  // of a filler
};

// The pieces from start to end. At each offset the section starting nearest
// at or after it comes next (the lowest index on a tie); a section is passed
// over when it starts before the offset reached or at or after end. A padded
// section takes its padding from the gap behind it, unless another section's
// data starts there.
std::vector<Piece> planPieces(const std::vector<SectionExtent>& extents, uint32_t start, uint32_t end);

// Where one piece's bytes went: its offset in the input file and in the
// output.
struct PieceMove {
    uint32_t from = 0;
    uint32_t to = 0;
};

// The output offset of the input's byte at offset: it moved with the piece it
// lies in, the last one (moves by ascending from) that starts at or before
// it. An offset before every piece, in the header area, stays.
uint32_t movedOffset(const std::vector<PieceMove>& moves, uint32_t offset);

}  // namespace dwc
