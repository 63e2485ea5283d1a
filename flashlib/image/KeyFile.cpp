/*
 * Reads a key file and hands out its key type and key data. Read walks the text lines, collects
 * the decoded Base64 between the two markers and passes the body to ParseBody, which checks the
 * layout, the length and the CRC. Both report through SetResult or, where a line can be named,
 * SetResultFileLine. The outputs are filled before the CRC is compared, so they count only when
 * the result is 0.
 */
#include "image/KeyFile.h"

#include <cstring>

#include "api/core/Result.h"
#include "image/Base64.h"
#include "image/Checksum.h"
#include "image/File.h"
#include "image/FileReader.h"
#include "image/KeyFileFormat.h"
#include "image/TextReader.h"

namespace {

// The most decoded bytes one text line may give.
constexpr u64 kLineCapacity = 80;
constexpr u64 kHeadSize = 20;
constexpr u64 kCrcSize = 4;

u32 ReadU32B(const u8* p)
{
    return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | u32{p[3]};
}

void TrimBlanks(std::string& line)
{
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) {
        line.clear();
        return;
    }
    line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

}  // namespace

u32 KeyFile::ParseBody(const std::vector<u8>& body, const std::string& path, u32 blockLine, u8& keyType,
                       std::vector<u8>& key)
{
    // This check keeps the fixed header reads below in bounds and the later size subtraction from
    // wrapping.
    if (body.size() < kHeadSize) return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
    if (std::memcmp(body.data(), "JXV4", 4) != 0) return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
    const u32 format = ReadU32B(body.data() + 4);
    if (format != 1 && format != 2) return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
    keyType = body[15];
    const u64 n = ReadU32B(body.data() + 16);
    // 64-bit sums: a length near 2^32 must not wrap into a small size.
    const u64 dataSize = format == 1 ? n + 52 : n;
    // The size must match exactly: in format 1, n = 32 gives 84 data bytes and a body of 20 + 84 +
    // 4 = 108.
    if (body.size() - kHeadSize != dataSize + kCrcSize) return SetResultFileLine(qvlerr::FILE_CORRUPTED, path, blockLine);
    key.assign(body.begin() + kHeadSize, body.begin() + static_cast<std::ptrdiff_t>(kHeadSize + dataSize));
    Sum_CRC32 crc;
    crc.Initialize();
    crc.Calc(body.data(), body.size() - kCrcSize);
    if (crc.value != ReadU32B(body.data() + body.size() - kCrcSize))
        return SetResultFileLine(qvlerr::FILE_CORRUPTED, path, blockLine);
    return SetResult(0);
}

u32 KeyFile::Read(const std::string& path, u8& keyType, std::vector<u8>& key)
{
    FileReader reader;
    const u32 opened = File::OpenFileReader(reader, path);
    if (opened != 0) return opened;
    TextReader text(reader);
    std::vector<u8> body;
    std::string line;
    u32 lineNumber = 0;
    bool inBlock = false;
    u32 blockLine = 0;
    while (text.ReadLine(line, &lineNumber)) {
        TrimBlanks(line);
        if (line == kKeyFileBeginMarker) {
            if (inBlock) return SetResultFileLine(qvlerr::FILE_CORRUPTED, path, lineNumber);
            inBlock = true;
            blockLine = lineNumber;
        } else if (line == kKeyFileEndMarker && inBlock) {
            // Text after the end marker is not read.
            return ParseBody(body, path, blockLine, keyType, key);
        } else if (!inBlock) {
            // Even a blank line ahead of the begin marker ends here.
            return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
        } else {
            u8 decoded[kLineCapacity];
            u64 length = sizeof decoded;
            if (!StringToBinary_Base64(line.c_str(), decoded, length))
                return SetResultFileLine(qvlerr::FILE_CORRUPTED, path, lineNumber);
            // Checked before the append, so the body never grows past the limit.
            if (body.size() + length > MAX_BODY_SIZE) return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
            body.insert(body.end(), decoded, decoded + length);
        }
    }
    // The text ended without an end marker; an empty file also ends here.
    return SetResultFileLine(qvlerr::FILE_CORRUPTED, path, lineNumber);
}
