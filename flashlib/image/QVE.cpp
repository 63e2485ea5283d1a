/*
 * Turns a program file into a password-protected INI text and back. Both Archive forms settle the
 * kind mark and pass the plain bytes to WriteArchive, which writes the header, the file's facts,
 * the ciphertext, the checksum and the MAC in that order. Extract goes through the path form of
 * Decrypt to the in-memory form, where CheckEncryptedFile verifies the text before it decrypts.
 * Writing and reading share ApplyCipher and the constants below, so changing either affects
 * whether existing files can still be opened.
 */
#include "image/QVE.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "image/Checksum.h"
#include "image/Crypto.h"
#include "image/CryptoHelpers.h"
#include "image/File.h"
#include "image/FileIdentity.h"
#include "image/FileKind.h"
#include "image/FileLineException.h"
#include "image/FileReader.h"
#include "image/FileWriter.h"
#include "image/IniReader.h"
#include "image/IniWriter.h"
#include "image/LocalTime.h"
#include "image/TextReader.h"
#include "image/TextWriter.h"

namespace {

constexpr char kFileType[] = "Quillon Encrypted File";
// This count is not stored in the file, so another value would derive a different key and nonce
// for existing files and they would no longer decrypt.
constexpr s32 kIterations = 1000;
constexpr u64 kSaltSize = 16;
constexpr u64 kKeySize = 16;
constexpr u64 kNonceSize = 12;
constexpr u64 kKeyMaterialSize = kKeySize + kNonceSize;

struct CryptoObjects {
    std::unique_ptr<AbstractCipherCTR> cipher = CreateCipherCTR128_AES();
    std::unique_ptr<AbstractMAC> mac = CreateMAC_HMACSHA256();
    std::unique_ptr<AbstractDeriveKey> derive = CreateDeriveKey_PBKDF2SHA256();
};

const u8* PasswordBytes(const std::string& password)
{
    return reinterpret_cast<const u8*>(password.c_str());
}

// Counts up to the first zero byte, not to size(): a password holding "ab", a zero byte and "c"
// has length 2. The MAC key thus ends where the zero-terminated text given to GetKey ends.
u64 PasswordLength(const std::string& password)
{
    return std::strlen(password.c_str());
}

// Encrypts or decrypts in place (the same operation in counter mode) with
// key and nonce derived from the password and the salt; the key material is
// wiped as soon as the cipher holds it.
void ApplyCipher(CryptoObjects& crypto, const std::string& password, const std::vector<u8>& salt,
                 std::vector<u8>& data)
{
    // One derivation yields all 28 bytes: the first 16 are the key and the last 12 the nonce.
    u8 material[kKeyMaterialSize];
    crypto.derive->GetKey(password.c_str(), salt.data(), salt.size(), material, sizeof material, kIterations);
    crypto.cipher->Begin(material, kKeySize, material + kKeySize, kNonceSize);
    EraseData(material, sizeof material);
    crypto.cipher->Encrypt(data.data(), data.size(), 0);
    crypto.cipher->End();
}

// The ImageFile or SecureFile mark of a source kind; false for a kind that
// cannot be archived.
bool KindMark(u32 kind, const char*& mark)
{
    switch (kind) {
    case filekind::SRECORD:
    case filekind::INTEL_HEX:
        // A null mark makes WriteArchive leave the mark line out.
        mark = nullptr;
        return true;
    case filekind::IMAGE:
    case filekind::CONSOLIDATED:
        mark = "ImageFile";
        return true;
    case filekind::IMAGE_SECURE:
        mark = "SecureFile";
        return true;
    default:
        return false;
    }
}

u32 WriteArchive(const u8* content, u32 size, const char* mark, const std::string& name, std::int64_t modified,
                 const std::string& destination, const std::string& password, u32 flags)
{
    try {
        CryptoObjects crypto;
        FileWriter file;
        file.EnableException(true);
        file.Create(destination, (flags & QVE::FLAG_OVERWRITE) != 0);
        TextWriter text(file);
        IniWriter ini(text);

        // The MAC is keyed before StartHMAC hands it to the writer, and both come before the first
        // section so that the header is not left out of it.
        crypto.mac->Begin(PasswordBytes(password), PasswordLength(password));
        ini.StartChecksum();
        ini.StartHMAC(crypto.mac.get());

        // With the same password, a repeated salt would give the same key and nonce, and so the
        // same key stream for two files.
        std::vector<u8> salt(kSaltSize);
        SecureRandom(salt.data(), salt.size());
        ini.WriteSection("Header");
        ini.WriteKey("Type", kFileType, false);
        ini.WriteKeyInt("Version", 1);
        ini.WriteLine("");
        ini.WriteSection("File");
        ini.WriteKeyInt("Cipher", 1);
        ini.WriteKeyBase64("Salt", salt);
        ini.WriteKey("Name", name, false);
        ini.WriteKey("Size", string_Format("%u", size), false);
        ini.WriteKey("Date", FormatLocalTime(modified), false);
        if (mark != nullptr) ini.WriteKey(mark, "TRUE", false);
        // Taken over the plain content, since CheckEncryptedFile compares it after decrypting.
        ini.WriteKeyHex("CRC32", GetCRC32_IEEE8023(content, size));
        ini.WriteLine("");

        ini.WriteSection("Data");
        // ApplyCipher works in place, so it gets a copy and the caller's content stays unchanged.
        std::vector<u8> data(content, content + size);
        ApplyCipher(crypto, password, salt, data);
        ini.WriteBase64Lines(data);
        ini.WriteLine("");

        // The MAC must be finished before its hash can be fetched, and it cannot cover the line
        // that carries it. The reader looks for that line in the Checksum section, so it has to
        // follow OutputChecksum.
        crypto.mac->End();
        ini.OutputChecksum();
        std::vector<u8> hash(crypto.mac->GetSize());
        crypto.mac->GetHash(hash.data());
        ini.WriteKeyBase64("MAC", hash);
        // Closed inside the try block so that a fileio_error raised here still becomes FILE_SAVE.
        file.Close();
    } catch (const fileio_error& e) {
        return SetResult(qvlerr::FILE_SAVE, e.what());
    } catch (const function_error&) {
        return SetResult(qvlerr::NOT_SUPPORTED);
    }
    return SetResult(0);
}

// The order decides which error a bad file reports. Type and version come first, then the
// checksum, which can name the damaged line, and only then the MAC, so a mismatch there is
// reported as a wrong password. The MAC is computed while CreateIndex runs and detached before the
// keys are read. Nothing is decrypted until all of these have passed.
void CheckEncryptedFile(IniReader& ini, CryptoObjects& crypto, const std::string& password, std::vector<u8>& plain)
{
    crypto.mac->Begin(PasswordBytes(password), PasswordLength(password));
    ini.AssignHMAC(crypto.mac.get());
    ini.CreateIndex();
    crypto.mac->End();
    ini.AssignHMAC(nullptr);

    std::string type;
    ini.ReadKey("Header", "Type", std::string(), type);
    if (type != kFileType) throw qvl_exception(qvlerr::FILE_TYPE_NOT_SUPPORTED, std::string());
    int version = 0;
    if (!ini.ReadKeyInt("Header", "Version", 0, version) || version != 1)
        throw qvl_exception(qvlerr::FILE_TYPE_NOT_SUPPORTED, std::string());
    u32 line = 0;
    if (!ini.CompareChecksum(&line)) throw qvl_fileline_exception(qvlerr::FILE_CORRUPTED, line);

    std::vector<u8> mac;
    if (!ini.ReadKeyBase64("Checksum", "MAC", mac)) throw qvl_fileline_exception(qvlerr::FILE_CORRUPTED, ini.GetLastLine());
    std::vector<u8> computed(crypto.mac->GetSize());
    crypto.mac->GetHash(computed.data());
    // Sizes are compared first because ConstantTimeEqual takes a single length for both buffers.
    if (mac.size() != computed.size() || !ConstantTimeEqual(mac.data(), computed.data(), mac.size()))
        throw qvl_exception(qvlerr::INVALID_PASSWORD, std::string());

    int size = 0;
    if (!ini.ReadKeyInt("File", "Size", 0, size)) throw qvl_fileline_exception(qvlerr::FILE_CORRUPTED, ini.GetLastLine());
    std::string name;
    if (!ini.ReadKey("File", "Name", std::string(), name))
        throw qvl_fileline_exception(qvlerr::FILE_CORRUPTED, ini.GetLastLine());
    u32 crc = 0;
    if (!ini.ReadKeyHex("File", "CRC32", 0, crc)) throw qvl_fileline_exception(qvlerr::FILE_CORRUPTED, ini.GetLastLine());
    int cipher = 0;
    if (!ini.ReadKeyInt("File", "Cipher", 0, cipher) || cipher != 1)
        throw qvl_exception(qvlerr::FILE_TYPE_NOT_SUPPORTED, std::string());
    std::vector<u8> salt;
    if (!ini.ReadKeyBase64("File", "Salt", salt)) throw qvl_fileline_exception(qvlerr::FILE_CORRUPTED, ini.GetLastLine());

    // The stated size is reserved only as far as the Data section can hold
    // it: a forged Size must not force a large allocation.
    const u64 capacity = u64{ini.GetSectionText("Data").GetSize()} / 4 * 3 + 3;
    // A Data section of 8 characters gives a capacity of 8 / 4 * 3 + 3 = 9, so a Size of
    // 2000000000 reserves 9 bytes, and a negative Size reserves none.
    plain.reserve(static_cast<size_t>(std::min<u64>(size < 0 ? 0 : static_cast<u64>(size), capacity)));
    if (!ini.GetSectionBase64Lines("Data", plain)) throw qvl_fileline_exception(qvlerr::FILE_CORRUPTED, ini.GetLastLine());
    // The sign is tested before the cast, which would turn -1 into a huge unsigned value. The
    // error points at the Size line, as that is the value the data contradicts.
    if (size < 0 || plain.size() != static_cast<u64>(size)) {
        ini.GetKeyLine("File", "Size", line);
        throw qvl_fileline_exception(qvlerr::FILE_CORRUPTED, line);
    }

    ApplyCipher(crypto, password, salt, plain);
    // On a mismatch the wrongly decrypted bytes stay in plain, and the caller has to wipe them.
    if (GetCRC32_IEEE8023(plain.data(), plain.size()) != crc) throw qvl_exception(qvlerr::INVALID_PASSWORD, std::string());
}

}  // namespace

u32 QVE::Archive(const std::string& source, const std::string& destination, const std::string& password, u32 flags)
{
    FileReader reader;
    const u32 opened = File::OpenFileReader(reader, source);
    if (opened != 0) return opened;
    const char* mark = nullptr;
    if (!KindMark(File::CheckFileType(reader), mark)) return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
    // Writing over the source would replace the file being encrypted.
    if (IsSameFile(source, destination))
        return SetResult(qvlerr::FILE_SAVE, "The destination is the source file: " + destination);
    // The reader stays in scope through this call because the content is passed as a pointer
    // obtained from it, not as a copy.
    return WriteArchive(reader.GetBuffer(), reader.GetSize(), mark, File::GetFileName(source),
                        File::GetLastWriteTime(source.c_str()), destination, password, flags);
}

u32 QVE::Archive(const u8* content, u32 size, const std::string& name, std::int64_t modified,
                 const std::string& destination, const std::string& password, u32 flags)
{
    SetResult(0);
    u32 kind = File::GetDetailFileType(content, size);
    // KindMark does not list these two detailed kinds and would refuse them, so they are folded
    // into CONSOLIDATED and get the ImageFile mark.
    if (kind == filekind::CONSOLIDATED_SRECORD || kind == filekind::CONSOLIDATED_HEX) kind = filekind::CONSOLIDATED;
    const char* mark = nullptr;
    if (!KindMark(kind, mark)) return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
    return WriteArchive(content, size, mark, File::GetFileName(name), modified, destination, password, flags);
}

u32 QVE::Decrypt(const u8* bytes, u32 size, const std::string& password, std::vector<u8>& plain)
{
    SetResult(0);
    try {
        CryptoObjects crypto;
        IniReader ini{TextReader(bytes, size)};
        CheckEncryptedFile(ini, crypto, password, plain);
    } catch (const qvl_exception& e) {
        return SetResult(e.code, e.detail);
    } catch (const function_error&) {
        return SetResult(qvlerr::NOT_SUPPORTED);
    }
    return SetResult(0);
}

u32 QVE::Decrypt(const std::string& path, const std::string& password, std::vector<u8>& plain)
{
    FileReader reader;
    const u32 opened = File::OpenFileReader(reader, path);
    if (opened != 0) return opened;
    return Decrypt(reader.GetBuffer(), reader.GetSize(), password, plain);
}

u32 QVE::Extract(const std::string& source, const std::string& destination, const std::string& password, u32 flags)
{
    std::vector<u8> plain;
    u32 result = Decrypt(source, password, plain);
    // Written only after a successful decryption, so a wrong password leaves an existing
    // destination alone.
    if (result == 0) result = File::WriteAllData(destination, plain, (flags & FLAG_OVERWRITE) != 0);
    // Wiped on failure too, since Decrypt may leave partial plain bytes behind.
    EraseData(plain);
    return result;
}
