#pragma once
// The converter's model of one ELF32 file held in memory: its headers, one
// section object per section header, the output pieces in file order, and
// the image written from them.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/CodeMerge.h"
#include "core/ElfFormat.h"
#include "core/ImageBytes.h"
#include "core/DspLayout.h"
#include "dwarf/Producer.h"
#include "passes/DebugInfoSection.h"
#include "passes/DebugRangesSection.h"
#include "passes/DspInfoRelocator.h"
#include "passes/InfoBindings.h"
#include "passes/SectionFactory.h"
#include "passes/UnitQueries.h"
#include "sections/ElfSection.h"
#include "sections/StringTableSection.h"

namespace dwc {

class ElfImage {
public:
    // buffer stays the caller's and must outlive the image.
    ElfImage(uint8_t* buffer, uint32_t size, std::string outputPath, std::string programPath);

    // Reads the ELF header; false, with the reason printed, on a file too
    // short for it or an unknown byte order.
    bool swapHeaderEndian();
    // Reads the headers, creates the section objects and lays out the pieces.
    // A file whose headers or sections lie outside it fails, printing why.
    bool parse();
    // What the .debug_info pass tells the sections that point into it, in
    // place of the image's own .debug_info; without either, nothing has
    // moved. It must outlive convertDwarf.
    void setUnitQueries(const UnitQueries* units) { units_ = units; }
    // Runs the section conversions in their order; false when one fails,
    // which prints why (as does an image with a known section compressed).
    bool convertDwarf();
    // The conversion failed on a location-list entry that runs past the end
    // of its list: "Error allocating memory!" is printed, and the program
    // ends with status 1 and nothing more.
    bool locationEntryPastList() const { return locationEntryPastList_; }
    // Lays out the output image as its pieces in file order, to be written
    // one after the other: the header area and the section-header table are
    // the image's own, the rest the sections' outputs. Null when it cannot be
    // built, which is printed. The bytes stay the image's and its sections'.
    const std::vector<std::span<const uint8_t>>* planOutputImage();
    // The planned image in one buffer, which the DSP split re-reads; null
    // when it cannot be built.
    const ByteBuffer* buildOutputImage();
    // The output image built, re-read in place by the final DSP rewrite.
    ByteBuffer& outputBuffer() { return output_; }
    // Writes the file-order program headers into buffer (the input's bytes,
    // or a copy of them) at e_phoff.
    uint8_t* copyProgramHeadersBack(uint8_t* buffer) const;
    void releaseSections();

    // The files of the tool chain's objcopy runs that were started, one per
    // group of DSP sections in group order, each listed whatever the run's
    // exit code. A run that cannot be started ends the split, which is then
    // not complete.
    struct DspSplit {
        std::vector<std::string> files;
        bool complete = true;
    };
    DspSplit splitDspSections(const DspGroups& groups, const RomMap& roms);
    // What the split hands objcopy for one group: the sections it is to take
    // (a RAM section with a ROM twin followed by the twin), and the temporary
    // image, which is the converted image (or an LLVM-made input) with the
    // group's sections made loadable and its RAM sections over their twins'
    // bytes; the image is empty when it cannot be patched.
    struct DspGroupImage {
        std::vector<std::string> sections;
        ByteBuffer image;
    };
    DspGroupImage dspGroupImage(const std::vector<std::string>& group, const RomMap& roms) const;
    // Parses a DSP file written by the split (isDspFile) or the final
    // output, and rewrites its debug information and symbols for the DSP
    // sections named in dspNames, in the image's bytes. info rewrites
    // .debug_info; without one it stays as it is.
    bool reparse(bool isDspFile, const std::vector<std::string>& dspNames, DspInfoRelocator* info);
    // Moves the DSP file's code sections to DSP-local addresses; false when
    // objcopy cannot be started (what it did is not examined).
    bool relocateRomSections(const std::string& dspFile);


    // What the producers of the compile units of the image's .debug_info
    // say; an image without one has no producers.
    ProducerVerdict producers();
    bool isLlvmProducer() { return producers().llvm; }
    // The .debug_info section with its neighbours bound, or null.
    DebugInfoSection* debugInfo();

    const ElfHeader& header() const { return header_; }
    bool bigEndian() const { return image_.bigEndian; }
    const std::vector<std::unique_ptr<ElfSection>>& sections() const { return sections_; }
    const std::vector<ElfSection*>& pieces() const { return pieces_; }
    ElfSection* section(SectionKind kind) const;
    DebugRangesSection& ranges() const { return *ranges_; }
    const std::string& outputPath() const { return outputPath_; }
    const std::string& programPath() const { return programPath_; }

private:
    // The indices of the sections that some group names.
    std::vector<int> collectDspSections(const DspGroups& groups) const;
    // A pass rewrote the bytes of a section in place: the string tables that
    // share them measure their names there again.
    void rewroteInPlace(const ElfSection& rewritten);
    bool readSectionHeaders();
    bool createSections(SectionTable table);
    void layOutPieces();
    bool readProgramHeaders();
    // The output ELF header for a section-header table at newShoff.
    ElfHeader fixOutputHeader(uint32_t newShoff, const SectionMerge& sections, int programsRemoved) const;
    uint32_t headerAreaEnd() const;

    ImageBytes image_;
    std::string outputPath_;
    std::string programPath_;
    ElfHeader header_;
    bool standardEntry_ = false;
    bool targetMachine_ = false;
    std::vector<SectionHeader> sectionHeaders_;  // as read
    std::vector<SectionHeader> outputHeaders_;   // replaced by the output headers during the build
    std::vector<ProgramHeader> programHeaders_;  // as read
    std::vector<ProgramHeader> outputPrograms_;  // with the LMA fix; written out
    std::vector<std::unique_ptr<ElfSection>> sections_;
    std::vector<std::unique_ptr<ElfSection>> fillers_;
    std::vector<ElfSection*> pieces_;
    std::array<int, size_t(SectionKind::Count)> known_{};
    StringTableSection* names_ = nullptr;
    std::unique_ptr<DebugRangesSection> ownRanges_;
    DebugRangesSection* ranges_ = nullptr;
    std::string compressed_;  // the first known section that is compressed; empty when none is
    // By index: the SHT_NOBITS sections left out of the pieces over other
    // sections' bytes or past the file's end, which still take the GNU names.
    std::vector<bool> uninitialisedOutside_;
    std::vector<int> sectionConnections_;
    int programConnections_ = 0;
    bool double64_ = false;
    bool locationEntryPastList_ = false;
    ByteBuffer outputHead_;   // up to the first piece's data
    ByteBuffer outputTable_;  // the section-header table
    std::vector<std::span<const uint8_t>> outputPlan_;
    ByteBuffer output_;
    const UnitQueries* units_ = nullptr;
    // The .debug_info pass's bindings, made once its section is bound.
    std::unique_ptr<LocationListBinding> locationBinding_;
    std::unique_ptr<LineProgramBinding> lineBinding_;
    std::unique_ptr<InfoUnitQueries> infoUnits_;
    void dropInfoBindings();
    DspLayout dsp_;
};

}  // namespace dwc
