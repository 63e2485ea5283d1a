/*
 * Opens, classifies, reads and writes whole files, and turns failures into recorded result codes.
 * Calls that take a path go through OpenFileReader, which records the open error or clears the
 * last result, and then work on the reader's buffer. Classification looks at the content, from a
 * binary signature through the first text line to the INI header; CheckFileType puts one file
 * extension ahead of that.
 */
#include "image/File.h"

#include <cstring>

#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "image/Checksum.h"
#include "image/FileKind.h"
#include "image/FileReader.h"
#include "image/FileWriter.h"
#include "image/IniReader.h"
#include "image/KeyFileFormat.h"
#include "image/TextReader.h"

namespace {

// The S-record header whose data read "Consolidated HEX".
const char kConsolidatedSRecordHeader[] = "S0130000436F6E736F6C696461746564204845580E";
// Compared with the whole trimmed line, so the closing semicolon is needed for a match.
const char kConsolidatedHexHeader[] = "/Consolidated HEX;";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The kind an INI text names in its header.
u32 IniFileType(IniReader& ini)
{
    // An absent header leaves `type` empty, which matches neither name and ends as UNKNOWN. The
    // names must match exactly, including case.
    std::string type;
    ini.ReadKey("Header", "Type", std::string(), type);
    if (type == "Quillon Image File") {
        return ini.HasSection("FlashDataSecure") ? filekind::IMAGE_SECURE : filekind::IMAGE;
    }
    if (type == "Quillon Encrypted File") {
        bool secure = false;
        bool image = false;
        ini.ReadKeyBool("File", "SecureFile", false, secure);
        ini.ReadKeyBool("File", "ImageFile", false, image);
        // The secure flag wins when both are set; with neither set the file counts as
        // ENCRYPTED_HEX.
        if (secure) return filekind::ENCRYPTED_SECURE;
        return image ? filekind::ENCRYPTED_IMAGE : filekind::ENCRYPTED_HEX;
    }
    return filekind::UNKNOWN;
}

}  // namespace

// The text after the last dot, without the dot: "image.tar.hex" gives "hex". Without a dot the
// result is empty.
std::string File::GetExtension(const std::string& text)
{
    size_t at = text.find_last_of('.');
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

// Accepts both slash kinds, so "a/b\\c.hex" gives "c.hex"; a path that ends in a separator gives
// an empty name.
std::string File::GetFileName(const std::string& text)
{
    size_t at = text.find_last_of("/\\");
    return at == std::string::npos ? text : text.substr(at + 1);
}

u32 File::OpenFileReader(FileReader& reader, const std::string& path)
{
    // Tested first so that a missing file gets its own code, apart from one that exists but cannot
    // be opened.
    if (!Exists(path.c_str())) return SetResult(qvlerr::FILE_NOT_FOUND, path);
    if (reader.Open(path)) return SetResult(0);
    return SetResult(qvlerr::FILE_OPEN, reader.GetLastError());
}

// Either pointer may be null; the checksum, which has to read the whole buffer, is computed only
// on request.
void File::GetFileInfo(const FileReader& reader, u32* size, u32* crc)
{
    if (size != nullptr) *size = reader.GetSize();
    if (crc != nullptr) *crc = GetCRC32_IEEE8023(reader.GetBuffer(), reader.GetSize());
}

u32 File::GetFileInfo(const std::string& path, u32* size, u32* crc)
{
    FileReader reader;
    u32 result = OpenFileReader(reader, path);
    if (result != 0) return result;
    GetFileInfo(reader, size, crc);
    return 0;
}

// The "ddi" extension, in any case, decides without a look at the content. The two consolidated
// kinds are merged into one here; callers that need to tell them apart use GetDetailFileType.
u32 File::CheckFileType(const FileReader& reader)
{
    std::string extension = GetExtension(reader.GetFilepath());
    string_ToLower(extension);
    if (extension == "ddi") return filekind::DDI;
    u32 kind = GetDetailFileType(reader.GetBuffer(), reader.GetSize());
    if (kind == filekind::CONSOLIDATED_SRECORD || kind == filekind::CONSOLIDATED_HEX) return filekind::CONSOLIDATED;
    return kind;
}

u32 File::CheckFileType(const std::string& path, u32& kind)
{
    FileReader reader;
    u32 result = OpenFileReader(reader, path);
    // `kind` is set on failure as well, so it never keeps an old value.
    kind = result == 0 ? CheckFileType(reader) : filekind::UNKNOWN;
    return result;
}

u32 File::GetDetailFileType(const u8* bytes, u32 size)
{
    IniReader ini(TextReader(bytes, size));
    return GetDetailFileType(bytes, size, ini);
}

// The tests run from the most specific to the most general, and the first match wins. `ini` must
// be a reader over the same bytes, because the last test asks it for the header.
u32 File::GetDetailFileType(const u8* bytes, u32 size, IniReader& ini)
{
    // The four signature bytes count only in a file of at least 8 bytes; a shorter one goes on to
    // the text tests.
    if (size >= 8 && std::memcmp(bytes, "sfpr", 4) == 0) return filekind::SECURE_FACTORY;

    // Only the first line that is not blank decides, cut to 1023 bytes.
    TextReader text(bytes, size);
    char line[1024];
    bool found = false;
    while (!found && text.ReadLine(line, sizeof line, nullptr)) found = hex_TrimRight(line) != 0;
    if (!found) return filekind::UNKNOWN;
    size_t length = std::strlen(line);
    if (length < 3) return filekind::UNKNOWN;
    for (size_t i = 0; i < length; ++i) {
        // One byte outside ASCII in the deciding line rules out every text format, INI included.
        if (static_cast<unsigned char>(line[i]) >= 0x80) return filekind::UNKNOWN;
    }
    if (line[0] == 'S' && IsDigit(line[1])) {
        // The consolidated header is itself a valid S-record, so it has to be told apart here by
        // comparing the full line.
        return std::strcmp(line, kConsolidatedSRecordHeader) == 0 ? filekind::CONSOLIDATED_SRECORD : filekind::SRECORD;
    }
    if (line[0] == ':' && IsHexDigit(line[1])) return filekind::INTEL_HEX;
    if (std::strcmp(line, kConsolidatedHexHeader) == 0) return filekind::CONSOLIDATED_HEX;
    if (std::strcmp(line, kKeyFileBeginMarker) == 0) return filekind::KEY;
    // Here the first line has not settled the kind, and the INI reader looks up the header section
    // by name.
    return IniFileType(ini);
}

// `bytes` is touched only once the file is open, so a failed open leaves the caller's data
// unchanged.
u32 File::ReadAllData(const std::string& path, std::vector<u8>& bytes)
{
    FileReader reader;
    u32 result = OpenFileReader(reader, path);
    if (result != 0) return result;
    reader.CopyTo(bytes);
    reader.Close();
    return SetResult(0);
}

u32 File::WriteAllData(const std::string& path, const std::vector<u8>& bytes, bool overwrite)
{
    FileWriter writer;
    // With exceptions on, a failure in Create, Write or Close reaches the single handler below,
    // which discards the output and records the writer's message. Close belongs inside the try for
    // that reason.
    writer.EnableException(true);
    try {
        writer.Create(path, overwrite);
        writer.Write(bytes.data(), bytes.size());
        writer.Close();
    } catch (const fileio_error& e) {
        writer.Discard();
        return SetResult(qvlerr::FILE_SAVE, e.what());
    }
    return SetResult(0);
}

u32 File::ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                            char* buffer, u32 size)
{
    FileReader reader;
    u32 result = OpenFileReader(reader, path);
    if (result != 0) return result;
    // The braces matter: with parentheses this line would declare a function named `ini` instead
    // of an object.
    IniReader ini{TextReader(reader)};
    std::string value;
    // A missing key is reported as a corrupted file, together with the reader's last line, and
    // `buffer` is left unwritten.
    if (!ini.ReadKey(section, key, std::string(), value)) {
        return SetResultLine(qvlerr::FILE_CORRUPTED, ini.GetLastLine(), std::string());
    }
    string_CopyTo(value, buffer, size, false);
    return 0;
}
