#pragma once
// One section of an ELF image, or a filler over the bytes between sections.
// The section's bytes are read through the input cursor; what goes to the
// output is behind the output cursor, which is the input cursor until the
// section produces bytes of its own. Subclasses that regenerate a section
// build the new bytes with setOwnOutput; the output build needs nothing else
// from them.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/ByteCursor.h"
#include "core/DspRanges.h"
#include "core/ElfFormat.h"
#include "core/ImageBytes.h"

namespace dwc {

class StringTableSection;

class ElfSection {
public:
    // A section of the image. nextHeader is the header at the next index
    // (null for the last); together with isLast it decides the code padding.
    ElfSection(const SectionHeader& header, ImageBytes image, int index, const SectionHeader* nextHeader,
               bool isLast);
    // A section created without neighbour information: never padded.
    ElfSection(const SectionHeader& header, ImageBytes image, int index);
    // The bytes [offset, offset + length) between sections, without a header.
    static std::unique_ptr<ElfSection> filler(ImageBytes image, uint32_t offset, uint32_t length);
    virtual ~ElfSection() = default;
    ElfSection(const ElfSection&) = delete;
    ElfSection& operator=(const ElfSection&) = delete;

    // Rewrites the section for the output; the base needs nothing done unless
    // the section is marked regenerated.
    virtual bool convert();
    // The DSP pass's rewrite: the base keeps a private copy of its input bytes
    // as its output.
    virtual bool write(const DspRanges& dataRanges, const DspRanges& codeRanges, bool isDspFile);
    // Reads what the section's class reads as it is created. The image calls
    // it once every section exists, for the section that each known name
    // ends up with, before any pass rewrites a byte.
    virtual void readContents() {}

    // The section's output header at newOffset, its name taken through the
    // rebuilt section-name table; returns the output size, or -1 for a
    // regenerated section that has produced nothing.
    int64_t buildOutputHeader(uint32_t newOffset, const StringTableSection& names, SectionHeader& out) const;

    const SectionHeader& header() const { return header_; }
    int index() const { return index_; }
    uint32_t dataOffset() const { return dataOffset_; }
    bool isFiller() const { return filler_; }
    bool regenerated() const { return regenerated_; }
    bool hasOwnOutput() const { return ownOutput_; }
    int32_t initialOutputLength() const { return initialOutputLength_; }
    ByteCursor& input() { return input_; }
    const ByteCursor& input() const { return input_; }
    // The bytes that go to the output, followed by outputPadding() zeros.
    const ByteCursor& output() const { return *output_; }
    uint32_t outputPadding() const { return padding_; }
    int64_t outputLength() const { return int64_t(output_->length()) + padding_; }

    // Set on the ranges section that the output gains.
    bool emit() const { return emit_; }
    void setEmit(bool emit) { emit_ = emit; }
    void setIndex(int index) { index_ = index; }
    // The section's output is its own code's: until that code has run, the
    // section has nothing to write.
    void markRegenerated() { regenerated_ = true; }

protected:
    // Makes bytes the section's output.
    void setOwnOutput(std::vector<uint8_t> bytes);
    // Adds bytes at the end of the section's own output.
    void appendOwnOutput(std::span<const uint8_t> bytes);
    ImageBytes image() const { return image_; }
    SectionHeader& mutableHeader() { return header_; }

private:
    SectionHeader header_;
    ImageBytes image_;
    ByteCursor input_;
    ByteCursor ownCursor_;
    ByteCursor* output_ = &input_;
    uint32_t dataOffset_ = 0;
    bool regenerated_ = false;
    bool ownOutput_ = false;
    std::vector<uint8_t> outputBuffer_;
    int index_ = -1;
    int32_t initialOutputLength_ = 0;
    // Zeros behind the output bytes: a padded code section's, which keeps no
    // copy of its bytes, so that headers over the same bytes cost nothing.
    uint32_t padding_ = 0;
    bool filler_ = false;
    bool emit_ = false;
};

}  // namespace dwc
