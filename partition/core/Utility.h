// Byte, text, path and directory helpers of the partition core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TessaroElectronics::TessaroTrustZoneDebug {

class Utility {
public:
    // Two's complement of the 8-bit sum, so that bytes plus sum add up to 0.
    static std::uint8_t calculatePacketSum(const std::uint8_t* bytes, std::uint32_t length);

    // Big-endian words of the boot packets and boundary data.
    static std::uint32_t byteToDword(const std::uint8_t* bytes);
    static void dwordToByte(const std::uint32_t& value, std::uint8_t* bytes);
    static std::uint16_t byteToWord(const std::uint8_t* bytes);
    static void wordToByte(std::uint16_t value, std::uint8_t* bytes);
    // Little-endian words of the JTAG boot-packet exchange.
    static std::uint32_t byteToDwordJtag(const std::uint8_t* bytes);
    static void dwordToByteJtag(const std::uint32_t& value, std::uint8_t* bytes);

    // Null for a null library.
    static void* getDllFuncAddress(void* library, const char* name);

    static void fixPath(std::string& path);
    static void addTrailingSlash(std::string& path);
    // A to Z become a to z; every other byte stays.
    static std::string toLowercase(const std::string& text);
    // The whole file as bytes; empty when it cannot be opened.
    static std::string readFileIntoString(const std::string& path);

    // Names of the regular files (links to them included) directly in the
    // directory that match the pattern, in listing order. Empty when the
    // directory is missing, is no directory or cannot be listed to the end.
    static void getAllFilesWithPatternFromPath(std::vector<std::string>& names, const std::string& directory,
                                               const std::string& pattern);
    // "*" stands for any run of characters and "." is a literal dot; the
    // whole name must match, letter case counting.
    static bool isPatternMatched(const std::string& pattern, const std::string& name);
    // Pieces between delimiters; nothing follows a final delimiter.
    static std::uint32_t splitByDelimiter(std::vector<std::string>& pieces, const std::string& text,
                                          char delimiter);
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
