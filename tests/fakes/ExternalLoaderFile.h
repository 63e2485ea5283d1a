/*
 * Builds the bytes of a configuration in memory, starting from valid defaults that a test
 * overwrites field by field, and turns them into an Intel HEX file. The conversion needs the
 * srec_cat program on the search path.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "api/core/Types.h"
#include "api/core/Utility.h"

// A parameter area of an external-loader configuration file.
struct ParameterArea {
    std::vector<u8> bytes = std::vector<u8>(0x1000, 0xFF);

    ParameterArea()
    {
        Half(0x002, 1);
        Word(0x004, 0x1000);   // library address
        Word(0x008, 0x1000);   // largest library size
        Text(0x00C, "Octal flash");
        Text(0x04C, "vendor");
        Text(0x08C, "16 KiB");
        Word(0x0CC, 0x60000000);
        Word(0x0D0, 0x4000);
        Word(0x0D4, 0x100);
        Word(0x0D8, 0);
        Word(0x0FC, 1000);
        Word(0x100, 2000);
        // 0x1000 times 4 is 0x4000, the value at 0x0D0 and the 16 KiB of the text, so a test that
        // changes one may have to change the others.
        Sectors({{0x1000, 4}});
    }
    void Half(u32 at, u16 v) { WordToByteLE(&bytes[at], v); }
    void Word(u32 at, u32 v) { DwordToByteLE(&bytes[at], v); }
    // Copies the terminating zero too, so the text must end before the next field begins.
    void Text(u32 at, const char* text) { std::memcpy(&bytes[at], text, std::strlen(text) + 1); }
    void Sectors(const std::vector<std::pair<u32, u32>>& list)
    {
        // Refilling first keeps a shorter list from leaving old pairs behind. The 0x100 bytes hold
        // at most 32 pairs of 8 bytes.
        std::fill(bytes.begin() + 0x114, bytes.begin() + 0x214, 0xFF);
        for (size_t i = 0; i < list.size(); ++i) {
            Word(0x114 + 8 * static_cast<u32>(i), list[i].first);
            Word(0x118 + 8 * static_cast<u32>(i), list[i].second);
        }
    }
};

// Writes the area and a library behind it as an Intel HEX file made by srec_cat.
inline std::string WriteConfiguration(const ParameterArea& area, u32 librarySize, const std::string& name)
{
    const std::string base = ::testing::TempDir() + "/elc_" + name;
    std::vector<u8> content = area.bytes;
    for (u32 i = 0; i < librarySize; ++i) content.push_back(static_cast<u8>(i * 7));
    // The temporary stream closes the file at the end of this statement, so srec_cat reads it
    // complete.
    std::ofstream(base + ".bin", std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());
    const std::string command = "srec_cat " + base + ".bin -binary -o " + base + ".hex -intel";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return base + ".hex";
}
