#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// An S1, S2 or S3 record line with its address and bytes, its count and
// checksum right, ended by a line feed.
inline std::string SRecordText(char type, uint32_t address, const std::string& bytes)
{
    const int addressBytes = type == '1' ? 2 : type == '2' ? 3 : 4;
    std::string line = "S";
    line += type;
    uint32_t sum = 0;
    const auto put = [&](uint8_t b) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
        sum += b;
    };
    put(uint8_t(addressBytes + bytes.size() + 1));
    for (int i = addressBytes - 1; i >= 0; --i) {
        put(uint8_t(address >> (8 * i)));
    }
    for (char b : bytes) {
        put(uint8_t(b));
    }
    put(uint8_t(0xFF - (sum & 0xFF)));
    return line + "\n";
}
