/*
 * Converts ELF32 headers between file bytes in either byte order and structs in host order. The
 * file header mixes 16-bit and 32-bit fields and is handled by explicit offsets, whereas section
 * and program headers go through a pair of templates driven by tables of member pointers. Each
 * table serves both directions, so decoding and encoding agree on a field's place. Lengths are not
 * checked here: the caller must supply a buffer of the full record size.
 */
#include "core/ElfFormat.h"

#include <algorithm>

#include "core/Endian.h"

namespace dwc {

bool isTargetMachine(uint16_t machine)
{
    // Machine has a fixed underlying type, so casting a number it does not list is well defined
    // and matches none of the three.
    const auto m = Machine(machine);
    return m == Machine::Arm || m == Machine::Orv || m == Machine::Pyk;
}

ElfHeader ElfHeader::decode(const uint8_t* b, bool be)
{
    ElfHeader h;
    std::copy(b, b + 16, h.ident.begin());
    h.type = load16(b + 16, be);
    h.machine = load16(b + 18, be);
    h.version = load32(b + 20, be);
    h.entry = load32(b + 24, be);
    h.phoff = load32(b + 28, be);
    h.shoff = load32(b + 32, be);
    h.flags = load32(b + 36, be);
    h.ehsize = load16(b + 40, be);
    h.phentsize = load16(b + 42, be);
    h.phnum = load16(b + 44, be);
    h.shentsize = load16(b + 46, be);
    h.shnum = load16(b + 48, be);
    h.shstrndx = load16(b + 50, be);
    return h;
}

void ElfHeader::encode(uint8_t* b, bool be) const
{
    // The identification bytes are copied whatever be says, so the data-encoding byte among them
    // must already agree with be.
    std::copy(ident.begin(), ident.end(), b);
    store16(b + 16, type, be);
    store16(b + 18, machine, be);
    store32(b + 20, version, be);
    store32(b + 24, entry, be);
    store32(b + 28, phoff, be);
    store32(b + 32, shoff, be);
    store32(b + 36, flags, be);
    store16(b + 40, ehsize, be);
    store16(b + 42, phentsize, be);
    store16(b + 44, phnum, be);
    store16(b + 46, shentsize, be);
    store16(b + 48, shnum, be);
    store16(b + 50, shstrndx, be);
}

namespace {

// Both header kinds are runs of 32-bit words in field order.
template <typename Record, size_t N>
Record decodeWords(const uint8_t* b, bool be, uint32_t Record::*const (&fields)[N])
{
    Record r;
    for (size_t i = 0; i < N; ++i) r.*fields[i] = load32(b + 4 * i, be);
    return r;
}

template <typename Record, size_t N>
void encodeWords(const Record& r, uint8_t* b, bool be, uint32_t Record::*const (&fields)[N])
{
    for (size_t i = 0; i < N; ++i) store32(b + 4 * i, r.*fields[i], be);
}

// The place in the table is the place in the file: entry i lies at byte 4 * i, so size, the sixth,
// is at 20, and the ten entries fill the 40 bytes of SHDR_SIZE.
uint32_t SectionHeader::*const SECTION_FIELDS[] = {
    &SectionHeader::name, &SectionHeader::type, &SectionHeader::flags, &SectionHeader::addr,
    &SectionHeader::offset, &SectionHeader::size, &SectionHeader::link, &SectionHeader::info,
    &SectionHeader::addralign, &SectionHeader::entsize};

uint32_t ProgramHeader::*const PROGRAM_FIELDS[] = {
    &ProgramHeader::type, &ProgramHeader::offset, &ProgramHeader::vaddr, &ProgramHeader::paddr,
    &ProgramHeader::filesz, &ProgramHeader::memsz, &ProgramHeader::flags, &ProgramHeader::align};

}  // namespace

SectionHeader SectionHeader::decode(const uint8_t* b, bool be) { return decodeWords(b, be, SECTION_FIELDS); }
void SectionHeader::encode(uint8_t* b, bool be) const { encodeWords(*this, b, be, SECTION_FIELDS); }
ProgramHeader ProgramHeader::decode(const uint8_t* b, bool be) { return decodeWords(b, be, PROGRAM_FIELDS); }
void ProgramHeader::encode(uint8_t* b, bool be) const { encodeWords(*this, b, be, PROGRAM_FIELDS); }

}  // namespace dwc
