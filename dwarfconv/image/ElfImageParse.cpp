// Reading an ELF32 file into the image model.
#include <algorithm>
#include <cstdio>

#include "image/ElfImage.h"
#include "image/ExtentLayout.h"

namespace dwc {

namespace {

// Returns false so that parse and readProgramHeaders can print the error and fail in one
// statement.
bool programTableOutside()
{
    std::printf("Error, the program header table lies outside the file\n");
    return false;
}

}  // namespace

ElfImage::ElfImage(uint8_t* buffer, uint32_t size, std::string outputPath, std::string programPath)
    : image_{buffer, size, false}, outputPath_(std::move(outputPath)), programPath_(std::move(programPath))
{
    // -1 marks a kind that no section has; 0 would name the section at index 0.
    known_.fill(-1);
}

// Gives null for a kind the image lacks, so callers must check. The pointer belongs to sections_
// and dies with releaseSections.
ElfSection* ElfImage::section(SectionKind kind) const
{
    const int index = known_[size_t(kind)];
    return index < 0 ? nullptr : sections_[size_t(index)].get();
}

bool ElfImage::swapHeaderEndian()
{
    // Must come before the read of EI_DATA and the decoding, which both assume a whole header.
    if (image_.size < elf::EHDR_SIZE) {
        std::printf("Error, the file of %u bytes is shorter than an ELF header\n", unsigned(image_.size));
        return false;
    }
    const uint8_t encoding = image_.data[elf::EI_DATA];
    if (encoding != elf::ELFDATA2LSB && encoding != elf::ELFDATA2MSB) {
        std::printf("Illegal endian-type\n");
        return false;
    }
    // Set before the header is decoded, since every multi-byte field from here on is read in this
    // byte order.
    image_.bigEndian = encoding == elf::ELFDATA2MSB;
    header_ = ElfHeader::decode(image_.data, image_.bigEndian);
    // Program headers of the usual size behind the ELF header are kept in
    // place; any others travel with the data.
    standardEntry_ = header_.phentsize == elf::PHDR_SIZE && header_.phoff >= elf::EHDR_SIZE;
    targetMachine_ = isTargetMachine(header_.machine);
    return true;
}

// The first offset that pieces may cover. With phoff 52 and three program headers of 32 bytes it
// is 52 + 96 = 148; when standardEntry_ is false it is e_ehsize, so a program header table behind
// that is cut into pieces like other data.
uint32_t ElfImage::headerAreaEnd() const
{
    return standardEntry_ ? header_.phoff + uint32_t(header_.phnum) * header_.phentsize : header_.ehsize;
}

bool ElfImage::readSectionHeaders()
{
    const ElfHeader& h = header_;
    if (h.shnum != 0 && h.shentsize < elf::SHDR_SIZE) {
        std::printf("Error, e_shentsize %u is smaller than a section header\n", unsigned(h.shentsize));
        return false;
    }
    // Checked once for the whole table, so the loop below can decode each entry without a check of
    // its own. Entries are stepped by e_shentsize, which may be larger than the header decoded.
    if (h.shnum != 0 && !image_.holds(h.shoff, uint64_t(h.shnum) * h.shentsize)) {
        std::printf("Error, the section header table lies outside the file\n");
        return false;
    }
    for (uint32_t i = 0; i < h.shnum; ++i) {
        const SectionHeader s = SectionHeader::decode(image_.data + h.shoff + i * h.shentsize, image_.bigEndian);
        // Every section with bytes in the file must lie in it.
        if (s.type != elf::SHT_NOBITS && !image_.holds(s.offset, s.size)) {
            std::printf("Error, section %u (0x%x bytes at 0x%x) lies outside the file\n", unsigned(i),
                        unsigned(s.size), unsigned(s.offset));
            return false;
        }
        sectionHeaders_.push_back(s);
    }
    // The output headers start as a copy; sectionHeaders_ keeps the values of the input.
    outputHeaders_ = sectionHeaders_;
    // The index is compared with the count first, which guards the two lookups behind it and also
    // refuses a file without sections. createSections relies on this when it indexes by
    // e_shstrndx.
    const bool namesOk = h.shstrndx < h.shnum && sectionHeaders_[h.shstrndx].type == elf::SHT_STRTAB &&
                         sectionHeaders_[h.shstrndx].offset != 0;
    if (!namesOk) {
        std::printf("Error, Illegal header of the string table section \n");
        return false;
    }
    return true;
}

void ElfImage::dropInfoBindings()
{
    infoUnits_.reset();
    locationBinding_.reset();
    lineBinding_.reset();
}

// Fills sections_ so that its index equals the section header index, which known_ and layOutPieces
// depend on. It appends, so sections_ must be empty on entry; releaseSections sees to that before
// another run.
bool ElfImage::createSections(SectionTable table)
{
    // The bindings point at the sections about to be replaced.
    dropInfoBindings();
    // Built ahead of the loop because classifying any section needs its name, even of those that
    // come before the string table. The object then moves into its own place in the loop, while
    // names_ goes on pointing at it.
    auto names = std::make_unique<StringTableSection>(sectionHeaders_[header_.shstrndx], image_, header_.shstrndx);
    names_ = names.get();
    const size_t count = sectionHeaders_.size();
    for (size_t i = 0; i < count; ++i) {
        if (i == header_.shstrndx) {
            sections_.push_back(std::move(names));
            continue;
        }
        const SectionHeader& h = sectionHeaders_[i];
        const SectionChoice choice = classifySection(names_->nameAt(h.name), h, table);
        if (!choice.warning.empty()) std::printf("%s", choice.warning.c_str());
        // Keeps the name of the first compressed section only.
        if (choice.compressed && compressed_.empty()) compressed_ = names_->nameAt(h.name);
        const bool last = i + 1 == count;
        CreatedSection created =
            createSection(choice, h, image_, int(i), last ? nullptr : &sectionHeaders_[i + 1], last, header_.machine);
        // A later section of the same kind takes the place of an earlier one: with two at indices
        // 4 and 9, section() returns 9. Both stay in sections_, but only the one at 9 has its
        // contents read below.
        if (created.kind != SectionKind::Plain) known_[size_t(created.kind)] = int(i);
        sections_.push_back(std::move(created.object));
    }
    // Read now, in index order, as if at creation: only the sections kept,
    // and before the re-parse's passes rewrite bytes that they may share.
    std::vector<int> kept;
    for (const int index : known_)
        if (index >= 0) kept.push_back(index);
    std::sort(kept.begin(), kept.end());
    for (const int index : kept) sections_[size_t(index)]->readContents();
    ranges_ = static_cast<DebugRangesSection*>(section(SectionKind::DebugRanges));
    // An image without .debug_ranges gets an empty stand-alone section, so ranges_ is not null
    // after this.
    if (!ranges_) {
        ownRanges_ = DebugRangesSection::empty(image_);
        ranges_ = ownRanges_.get();
    }
    return true;
}

// Builds pieces_, the order in which sections and fillers follow the header area. Needs
// createSections first, since the padded lengths come from the section objects and are matched to
// sectionHeaders_ by index.
void ElfImage::layOutPieces()
{
    std::vector<uint32_t> padded;
    for (const auto& s : sections_) padded.push_back(uint32_t(s->initialOutputLength()));
    const std::vector<SectionExtent> extents = sectionExtents(sectionHeaders_, padded, image_.size);
    // Uninitialised data left out over other sections' bytes, or past the
    // file's end, is still written under its GNU name.
    uninitialisedOutside_.assign(extents.size(), false);
    for (size_t i = 0; i < extents.size(); ++i)
        uninitialisedOutside_[i] =
            sectionHeaders_[i].type == elf::SHT_NOBITS && extents[i].size != 0 && !extents[i].inFile;
    // Sections stored behind the section-header table come after the others,
    // since the rewritten table goes at the end.
    std::vector<Piece> pieces = planPieces(extents, headerAreaEnd(), header_.shoff);
    const uint32_t tableEnd = header_.shoff + uint32_t(header_.shnum) * header_.shentsize;
    // Fillers behind the table are dropped and only sections are kept. With a table at 0x1000 of
    // ten 40-byte headers, this second plan starts at 0x1190.
    for (const Piece& piece : planPieces(extents, tableEnd, image_.size))
        if (piece.section >= 0) pieces.push_back(piece);
    for (const Piece& piece : pieces) {
        if (piece.section < 0) {
            // fillers_ owns the new object and pieces_ only points at it, as it does at those of
            // sections_.
            fillers_.push_back(ElfSection::filler(image_, piece.offset, piece.length));
            pieces_.push_back(fillers_.back().get());
            continue;
        }
        const SectionHeader& h = sectionHeaders_[size_t(piece.section)];
        // Notes big-endian code sections whose address is not a multiple of 4, such as 0x8002;
        // readProgramHeaders reports them.
        if (targetMachine_ && image_.bigEndian && h.isCode() && h.addr % 4 != 0)
            sectionConnections_.push_back(piece.section);
        pieces_.push_back(sections_[size_t(piece.section)].get());
    }
}

bool ElfImage::readProgramHeaders()
{
    const ElfHeader& h = header_;
    if (h.phnum != 0 && h.phentsize < elf::PHDR_SIZE) {
        std::printf("Error, e_phentsize %u is smaller than a program header\n", unsigned(h.phentsize));
        return false;
    }
    // The last entry needs only the 32 bytes that are decoded, not a full e_phentsize. Three
    // entries of 40 bytes need 2 * 40 + 32 = 112 bytes.
    if (h.phnum != 0 && !image_.holds(h.phoff, uint64_t(h.phnum - 1) * h.phentsize + elf::PHDR_SIZE))
        return programTableOutside();
    const bool fixLma = producers().needsLoadAddressFix();
    int fixed = 0;
    for (uint32_t i = 0; i < h.phnum; ++i) {
        const ProgramHeader p = ProgramHeader::decode(image_.data + h.phoff + i * h.phentsize, image_.bigEndian);
        ProgramHeader out = p;
        if (image_.bigEndian && p.isCode() && p.vaddr % 4 != 0) ++programConnections_;
        if (fixLma && p.type == elf::PT_LOAD) {
            // Only the output copy gets its load address set to the virtual one; programHeaders_
            // keeps the input's.
            out.paddr = p.vaddr;
            ++fixed;
        }
        programHeaders_.push_back(p);
        outputPrograms_.push_back(out);
    }
    if (fixed > 0)
        std::printf("%d segments required LMA fixes\n", fixed);
    else
        std::printf("No segments needed LMA fixes\n");
    if (!sectionConnections_.empty())
        std::printf("%d section header require to be connected\n", int(sectionConnections_.size()) + 1);
    if (programConnections_ > 0) std::printf("%d program headers require to be connected\n", programConnections_ + 1);
    return true;
}

// Each step uses what the one before it left: the decoded header, then the section headers, the
// section objects and the pieces. Any failure ends the parse with its message already printed.
bool ElfImage::parse()
{
    if (!swapHeaderEndian()) return false;
    // The output header is always the 52 bytes of ELF32, and the program
    // headers are rewritten in place behind it.
    if (header_.ehsize != elf::EHDR_SIZE) {
        std::printf("Error, e_ehsize is %u, not the 52 bytes of an ELF32 header\n", unsigned(header_.ehsize));
        return false;
    }
    // Checked before layOutPieces, which starts its pieces at the end of this table.
    if (standardEntry_ && !image_.holds(header_.phoff, uint64_t(header_.phnum) * elf::PHDR_SIZE))
        return programTableOutside();
    if (!readSectionHeaders() || !createSections(SectionTable::Parse)) return false;
    layOutPieces();
    // For other machines the program headers are not read and the parse succeeds without them.
    return !targetMachine_ || readProgramHeaders();
}

// Undoes createSections and the pieces of layOutPieces so that sections can be created again; the
// decoded headers stay. The bindings and pieces_ point into the sections, so they go first.
void ElfImage::releaseSections()
{
    compressed_.clear();
    dropInfoBindings();
    pieces_.clear();
    fillers_.clear();
    sections_.clear();
    ownRanges_.reset();
    ranges_ = nullptr;
    names_ = nullptr;
    // Old indices would reach into the emptied sections_; with -1, section() returns null.
    known_.fill(-1);
}

}  // namespace dwc
