#pragma once
// The ELF32 records the converter reads and writes, held with their fields in
// host order and turned into the file's byte order only when written.
#include <array>
#include <cstdint>

namespace dwc {
namespace elf {

constexpr uint32_t EHDR_SIZE = 52;
constexpr uint32_t SHDR_SIZE = 40;
constexpr uint32_t PHDR_SIZE = 32;
constexpr uint32_t SYM_SIZE = 16;

constexpr int EI_DATA = 5;
constexpr uint8_t ELFDATA2LSB = 1;
constexpr uint8_t ELFDATA2MSB = 2;

constexpr uint32_t SHT_PROGBITS = 1;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHT_STRTAB = 3;
constexpr uint32_t SHT_RELA = 4;
constexpr uint32_t SHT_HASH = 5;
constexpr uint32_t SHT_DYNAMIC = 6;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHT_REL = 9;
constexpr uint32_t SHT_DYNSYM = 11;

constexpr uint32_t SHF_ALLOC = 2;
constexpr uint32_t SHF_EXECINSTR = 4;
constexpr uint32_t SHF_COMPRESSED = 0x800;
constexpr uint32_t PF_X = 1;
constexpr uint32_t PT_LOAD = 1;

constexpr uint16_t SHN_UNDEF = 0;
constexpr uint16_t SHN_LORESERVE = 0xFF00;
constexpr uint16_t SHN_ABS = 0xFFF1;

}  // namespace elf

// Machines that get the program-header work, the code merge and the DSP tool
// chain, and the one whose flags are mapped.
enum class Machine : uint16_t { Arm = 40, Sh = 42, Orv = 173, Pyk = 197 };

bool isTargetMachine(uint16_t machine);

struct ElfHeader {
    std::array<uint8_t, 16> ident{};
    uint16_t type = 0;
    uint16_t machine = 0;
    uint32_t version = 0;
    uint32_t entry = 0;
    uint32_t phoff = 0;
    uint32_t shoff = 0;
    uint32_t flags = 0;
    uint16_t ehsize = 0;
    uint16_t phentsize = 0;
    uint16_t phnum = 0;
    uint16_t shentsize = 0;
    uint16_t shnum = 0;
    uint16_t shstrndx = 0;

    static ElfHeader decode(const uint8_t* bytes, bool bigEndian);
    void encode(uint8_t* bytes, bool bigEndian) const;
};

struct SectionHeader {
    uint32_t name = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t addr = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    uint32_t addralign = 0;
    uint32_t entsize = 0;

    bool isCode() const { return (flags & elf::SHF_EXECINSTR) != 0; }
    bool isCompressed() const { return (flags & elf::SHF_COMPRESSED) != 0; }
    static SectionHeader decode(const uint8_t* bytes, bool bigEndian);
    void encode(uint8_t* bytes, bool bigEndian) const;
};

struct ProgramHeader {
    uint32_t type = 0;
    uint32_t offset = 0;
    uint32_t vaddr = 0;
    uint32_t paddr = 0;
    uint32_t filesz = 0;
    uint32_t memsz = 0;
    uint32_t flags = 0;
    uint32_t align = 0;

    bool isCode() const { return (flags & elf::PF_X) != 0; }
    static ProgramHeader decode(const uint8_t* bytes, bool bigEndian);
    void encode(uint8_t* bytes, bool bigEndian) const;
};

}  // namespace dwc
