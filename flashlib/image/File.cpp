#include "image/File.h"

#include <cerrno>

#include "api/Result.h"
#include "image/FileReader.h"
#include "image/FileWriter.h"

std::string File::GetExtension(const std::string& text)
{
    size_t at = text.find_last_of('.');
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

std::string File::GetFileName(const std::string& text)
{
    size_t at = text.find_last_of("/\\");
    return at == std::string::npos ? text : text.substr(at + 1);
}

u32 File::OpenFileReader(FileReader& reader, const std::string& path)
{
    if (!Exists(path.c_str())) return SetResult(qvlerr::FILE_NOT_FOUND, path);
    if (reader.Open(path)) return SetResult(0);
    // Sizes are 32-bit: a file of 4 GiB or more has a size the library
    // cannot hold.
    if (reader.GetLastErrorNumber() == EFBIG) return SetResult(qvlerr::INVALID_SIZE, reader.GetLastError());
    return SetResult(qvlerr::FILE_OPEN, reader.GetLastError());
}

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
