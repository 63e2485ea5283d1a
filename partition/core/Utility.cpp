/*
 * Implements stateless helpers for packet bytes, paths, files and name patterns. The byte helpers
 * trust the caller for buffer length, while the file helpers turn failures into empty results.
 * Directory listing and single-name matching both go through patternToRegex, so a change there
 * alters both. Library symbol lookup is handed to the platform object.
 */
#include "core/Utility.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "core/IPal.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {

// Turns a name pattern into an anchored expression: "lib*.so" becomes "^lib.*\.so$".
std::optional<std::regex> patternToRegex(const std::string& pattern)
{
    std::string expression;
    for (char c : pattern) {
        if (c == '.') expression += "\\.";
        else if (c == '*') expression += ".*";
        else expression += c;
    }
    // The regex constructor throws on an expression it cannot parse. Returning nothing lets both
    // callers treat that as no match.
    try {
        return std::regex("^" + expression + "$", std::regex::ECMAScript);
    } catch (const std::regex_error&) {
        return std::nullopt;
    }
}

}  // namespace

std::uint8_t Utility::calculatePacketSum(const std::uint8_t* bytes, std::uint32_t length)
{
    std::uint8_t sum = 0;
    // The cast wraps the sum at 256. Bytes 0x01 and 0x02 sum to 3, and the function returns 0xFD;
    // a length of 0 returns 0.
    for (std::uint32_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return static_cast<std::uint8_t>(0u - sum);
}

std::uint32_t Utility::byteToDword(const std::uint8_t* bytes)
{
    // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void Utility::dwordToByte(const std::uint32_t& value, std::uint8_t* bytes)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

std::uint16_t Utility::byteToWord(const std::uint8_t* bytes)
{
    // Bytes 0x12 0x34 give 0x1234.
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

void Utility::wordToByte(std::uint16_t value, std::uint8_t* bytes)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

std::uint32_t Utility::byteToDwordJtag(const std::uint8_t* bytes)
{
    // The reverse order of byteToDword: bytes 0x78 0x56 0x34 0x12 give 0x12345678.
    return std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[1]} << 8 | bytes[0];
}

void Utility::dwordToByteJtag(const std::uint32_t& value, std::uint8_t* bytes)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

void* Utility::getDllFuncAddress(void* library, const char* name)
{
    // On Linux dlsym takes a null handle as the default search scope and could find the name in
    // some other library.
    return library == nullptr ? nullptr : IPal::get()->GetFunctionAddress(library, name);
}

void Utility::fixPath(std::string& path)
{
    for (char& c : path)
        if (c == '\\') c = '/';
}

void Utility::addTrailingSlash(std::string& path)
{
    // An empty path stays empty, because a lone '/' would name the root directory. Only '/' counts
    // as a separator here, so fixPath has to run first.
    if (!path.empty() && path.back() != '/') path += '/';
}

std::string Utility::toLowercase(const std::string& text)
{
    std::string lower = text;
    // Plain byte comparison keeps the result independent of the current locale.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string Utility::readFileIntoString(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    // Copying the stream buffer turns a failed read (a directory, an I/O
    // error) into a stream state instead of an exception.
    std::ostringstream content;
    content << file.rdbuf();
    return content ? content.str() : std::string{};
}

void Utility::getAllFilesWithPatternFromPath(std::vector<std::string>& names, const std::string& directory,
                                             const std::string& pattern)
{
    namespace fs = boost::filesystem;
    // Cleared first so that each early return leaves an empty list rather than old names.
    names.clear();
    boost::system::error_code error;
    if (!fs::is_directory(directory, error)) return;
    const auto expression = patternToRegex(pattern);
    if (!expression) return;
    fs::directory_iterator entry(directory, error);
    // A listing that stops part-way could hide the newest file: report none.
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        if (!fs::is_regular_file(entry->path(), error)) {
            // The loop condition tests the same error variable, so one entry that cannot be
            // examined would otherwise end the listing.
            error.clear();
            continue;
        }
        const std::string name = entry->path().filename().string();
        if (std::regex_match(name, *expression)) names.push_back(name);
    }
    // Catches both a directory that could not be opened and an increment that failed after some
    // names were collected.
    if (error) names.clear();
}

bool Utility::isPatternMatched(const std::string& pattern, const std::string& name)
{
    const auto expression = patternToRegex(pattern);
    return expression && std::regex_match(name, *expression);
}

std::uint32_t Utility::splitByDelimiter(std::vector<std::string>& pieces, const std::string& text, char delimiter)
{
    pieces.clear();
    std::istringstream stream(text);
    // "a,b,," with ',' gives "a", "b" and an empty piece; empty text gives no pieces.
    for (std::string piece; std::getline(stream, piece, delimiter);) pieces.push_back(piece);
    return static_cast<std::uint32_t>(pieces.size());
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
