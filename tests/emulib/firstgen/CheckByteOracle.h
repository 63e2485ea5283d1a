#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

// The check byte of a level as srec_cat's negative checksum filter gives it:
// the image's bytes of the summed spans, 0xFF where it has none, and the
// seed as one more byte, summed and negated.
inline uint8_t SrecCatCheckByte(const std::vector<uint8_t>& window, const std::vector<std::pair<uint32_t, uint32_t>>& spans,
                                uint8_t seed)
{
    // One file per process: the suite's test programs run side by side.
    const std::string image = ::testing::TempDir() + "/check_byte_window." + std::to_string(getpid()) + ".bin";
    FILE* out = std::fopen(image.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    std::fwrite(window.data(), 1, window.size(), out);
    std::fclose(out);
    // The seed sits above the window, where no span reaches.
    std::string command = "srec_cat '('";
    for (const auto& [first, end] : spans) {
        char part[160];
        std::snprintf(part, sizeof part, " %s -binary -crop 0x%X 0x%X -fill 0xFF 0x%X 0x%X", image.c_str(), first, end,
                      first, end);
        command += part;
    }
    char tail[200];
    std::snprintf(tail, sizeof tail,
                  " -generate 0x50000 0x50001 -constant 0x%02X ')' -checksum-negative-big-endian 0x60000 1 1"
                  " -crop 0x60000 0x60001 -offset -0x60000 -o - -binary",
                  seed);
    command += tail;
    FILE* result = popen(command.c_str(), "r");
    EXPECT_NE(result, nullptr);
    const int byte = std::fgetc(result);
    EXPECT_EQ(pclose(result), 0) << command;
    EXPECT_NE(byte, EOF) << command;
    std::remove(image.c_str());
    return uint8_t(byte);
}
