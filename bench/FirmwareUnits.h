#pragma once
// C sources in the shape of firmware: a device header of register blocks
// (unions of a register and its bit fields), field-value enums and an
// interrupt enum, included by units that touch every block and add types
// and functions of their own. Compiled with debug information, every unit
// repeats the header's types, so .debug_info holds many small DIEs.
#include <fstream>
#include <string>

namespace bench {

constexpr int BLOCKS = 40;  // register blocks in the device header

inline int registersOf(int block) { return 6 + block % 7; }
inline int fieldsOf(int block, int reg) { return 3 + (block + reg) % 6; }

inline void writeDeviceHeader(const std::string& path)
{
    std::ofstream h(path);
    h << "#include <stdint.h>\n"
      << "typedef enum { NMI_IRQn = -14, HardFault_IRQn = -13, SysTick_IRQn = -1";
    for (int b = 0; b < BLOCKS; ++b) h << ", BLK" << b << "_IRQn = " << b;
    h << " } IRQn_Type;\n";
    for (int b = 0; b < BLOCKS; ++b) {
        h << "typedef enum { BLK" << b << "_MODE_OFF";
        for (int v = 1; v < 6 + b % 5; ++v) h << ", BLK" << b << "_MODE_" << v;
        h << " } BLK" << b << "_MODE_Enum;\n"
          << "typedef struct {\n";
        for (int r = 0; r < registersOf(b); ++r) {
            h << "  union { volatile uint32_t R" << r << "; struct {";
            int bits = 0;
            for (int f = 0; f < fieldsOf(b, r); ++f) {
                const int width = 1 + (f * 3 + r) % 5;
                h << " volatile uint32_t F" << r << "_" << f << " : " << width << ";";
                bits += width;
            }
            h << " volatile uint32_t : " << 32 - bits << "; } R" << r << "_b; };\n";
            if (r % 3 == 2) h << "  volatile uint32_t RESERVED" << r << "[" << 1 + r % 4 << "];\n";
        }
        h << "} BLK" << b << "_Type;\n"
          << "#define BLK" << b << " ((BLK" << b << "_Type *)0x" << std::hex << 0x40000000u + 0x400u * unsigned(b)
          << std::dec << "UL)\n";
    }
}

// Unit number k of the firmware: its own record types, a table of them,
// functions with nested scopes over them, and a start-up function that sets
// a field of every register block and names every header type.
inline void writeFirmwareUnit(const std::string& path, const std::string& header, int k, int ownTypes)
{
    std::ofstream c(path);
    const std::string p = "m" + std::to_string(k) + "_";
    c << "#include \"" << header << "\"\n"
      << "typedef enum { " << p << "IDLE, " << p << "BUSY, " << p << "DONE, " << p << "FAULT } " << p << "state;\n";
    for (int t = 0; t < ownTypes; ++t) {
        c << "struct " << p << "rec" << t << " { " << p << "state st; uint16_t len" << t % 3
          << "; uint8_t flags : 3, kind : 5; union { uint32_t word; uint8_t bytes[4]; } u; ";
        if (t > 0) c << "struct " << p << "rec" << t - 1 << " *prev; ";
        c << "const char *name; int32_t v[" << 1 + t % 4 << "]; };\n"
          << "static struct " << p << "rec" << t << " " << p << "table" << t << "[" << 2 + t % 3 << "];\n"
          << "int " << p << "step" << t << "(int n) { int s = 0; for (int i = 0; i < n; ++i) { "
          << "struct " << p << "rec" << t << " *r = &" << p << "table" << t << "[i & 1]; "
          << "if (r->st == " << p << "BUSY) { int w = r->u.word + r->len" << t % 3 << "; s += w * i; } "
          << "else { r->st = " << p << "DONE; s -= r->v[0]; } } return s; }\n";
    }
    c << "struct " << p << "modes { IRQn_Type irq;";
    for (int b = 0; b < BLOCKS; ++b) c << " BLK" << b << "_MODE_Enum m" << b << ";";
    c << " } " << p << "mode;\n"
      << "int " << p << "start(int n) { int t = " << p << "mode.irq;";
    for (int b = 0; b < BLOCKS; ++b) {
        c << " BLK" << b << "->R0_b.F0_0 = " << p << "mode.m" << b << "; t += BLK" << b << "->R" << registersOf(b) - 1
          << "_b.F" << registersOf(b) - 1 << "_1;";
    }
    for (int t = 0; t < ownTypes; ++t) c << " t += " << p << "step" << t << "(n + t);";
    c << " return t; }\n";
}

}  // namespace bench
