/*
 * Tracks which bytes of a section go to the output. output_ starts at the input cursor over the
 * image and moves to ownCursor_ once setOwnOutput supplies a buffer; buildOutputHeader measures
 * whichever is current. A section marked regenerated gets no header until it has output of its
 * own.
 */
#include "sections/ElfSection.h"

#include <algorithm>

#include "sections/StringTableSection.h"

namespace dwc {

namespace {

// The section's bytes as far as the image holds them.
ByteCursor cursorOver(ImageBytes image, uint32_t offset, uint32_t size)
{
    // Tested first, since image.size - offset would wrap. In an image of 100 bytes, offset 90 and
    // size 20 give 10 bytes.
    if (offset > image.size) return ByteCursor(nullptr, 0, image.bigEndian);
    const uint32_t length = std::min(size, image.size - offset);
    return ByteCursor(image.data + offset, int32_t(std::min<uint32_t>(length, INT32_MAX)), image.bigEndian);
}

}  // namespace

ElfSection::ElfSection(const SectionHeader& header, ImageBytes image, int index)
    : header_(header),
      image_(image),
      input_(cursorOver(image, header.offset, header.size)),
      dataOffset_(header.offset),
      index_(index),
      initialOutputLength_(input_.length())
{
}

ElfSection::ElfSection(const SectionHeader& header, ImageBytes image, int index, const SectionHeader* nextHeader,
                       bool isLast)
    : ElfSection(header, image, index)
{
    // Big-endian code that ends off a word boundary, with no code right
    // behind it to continue it, is padded with zeros to the next word.
    const uint64_t end = uint64_t(header.addr) + header.size;
    const bool continued = !isLast && nextHeader && nextHeader->addr == end;
    // At addr 0x1000 a size of 6 ends at 0x1006, so 2 zeros follow and the output is 8 bytes. A
    // section the image cuts short is not padded.
    if (image.bigEndian && header.isCode() && end % 4 != 0 && !continued && input_.length() == int32_t(header.size) &&
        header.size <= uint32_t(INT32_MAX) - 4) {
        markRegenerated();
        // Set without filling a buffer, so that buildOutputHeader accepts the section and writes
        // the padded size.
        ownOutput_ = true;
        padding_ = 4 - header.size % 4;
        initialOutputLength_ = int32_t(outputLength());
    }
}

std::unique_ptr<ElfSection> ElfSection::filler(ImageBytes image, uint32_t offset, uint32_t length)
{
    SectionHeader none;
    none.offset = offset;
    none.size = length;
    auto piece = std::make_unique<ElfSection>(none, image, -1);
    piece->header_ = SectionHeader{};
    piece->filler_ = true;
    return piece;
}

bool ElfSection::convert()
{
    return !regenerated_;
}

bool ElfSection::write(const DspRanges&, const DspRanges&, bool)
{
    setOwnOutput(std::vector<uint8_t>(input_.data(), input_.data() + input_.length()));
    return true;
}

void ElfSection::setOwnOutput(std::vector<uint8_t> bytes)
{
    outputBuffer_ = std::move(bytes);
    ownCursor_ = ByteCursor(outputBuffer_.data(), int32_t(outputBuffer_.size()), image_.bigEndian);
    output_ = &ownCursor_;
    ownOutput_ = true;
    // The zeros belonged to the bytes just replaced.
    padding_ = 0;
}

void ElfSection::appendOwnOutput(std::span<const uint8_t> bytes)
{
    outputBuffer_.insert(outputBuffer_.end(), bytes.begin(), bytes.end());
    // The insert may have moved the buffer. output_ stays as it was, so setOwnOutput has to come
    // first.
    ownCursor_ = ByteCursor(outputBuffer_.data(), int32_t(outputBuffer_.size()), image_.bigEndian);
}

int64_t ElfSection::buildOutputHeader(uint32_t newOffset, const StringTableSection& names, SectionHeader& out) const
{
    if (regenerated_ && !ownOutput_) return -1;
    out = header_;
    // Otherwise the header's size stands, even where the image holds fewer bytes and the returned
    // length is smaller.
    if (ownOutput_) out.size = uint32_t(outputLength());
    out.offset = newOffset;
    out.name = names.remapSectionName(header_.name);
    return outputLength();
}

}  // namespace dwc
