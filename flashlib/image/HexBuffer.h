#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/core/AddressRange.h"
#include "api/core/Types.h"
#include "api/core/noncopyable.h"
#include "image/MemBuffer.h"

class AbstractHexReader;
class AbstractHexWriter;
class FileReader;
class IniReader;
class OptBuffer;
class TextWriter;
class SecuredData;

// Flag bits of the image operations.
constexpr u32 HEX_FLAG_OVERWRITE = 0x200;        // data may replace data; a save may replace a file
constexpr u32 HEX_FLAG_DATA_REQUIRED = 0x400;    // every address of a read must hold data
constexpr u32 HEX_FLAG_ENCRYPTED = 0x100000;     // a save writes an encrypted file

// The program image behind an image handle: sparse memory over the 32-bit
// address space, and the settings that travel with the image.
class HexBuffer : private noncopyable {
public:
    struct UserKeyInfo {
        u8 type = 0;
        std::vector<u8> key;
    };

    HexBuffer();
    virtual ~HexBuffer();

    void Clear();
    void CopyExceptMemoryTo(HexBuffer& target) const;

    // Memory. Spans are a start address and a byte count, or an inclusive
    // start and end where an end is named.
    u32 SetData(u32 address, u32 count, const u8* bytes, u32 flags);
    u32 FillData(u32 address, u32 count, u8 value, u32 flags);
    u32 GetData(u32 address, u32 count, u8* out, u32 flags) const;
    bool IsBlank(u32 start, u32 end, u32 reserved = 0) const;
    bool IsFilled(u32 address, u32 count) const;
    bool Find(u32 start, u32 end, u32& blockStart, u64& blockSize) const;
    AddressRange GetDataRange(u32 start, u32 end) const;
    AddressRange GetAlignedDataRange(u32 start, u32 end, u32 unit) const;
    // The first range of GetAlignedDataRange (start, end, unit), found
    // without the ranges after it; false when that list is empty.
    bool FindAlignedDataBlock(u32 start, u32 end, u32 unit, Address& block) const;
    // An address without data reads 0xFF.
    bool Compare(const u8* bytes, u32 address, u32 count, u32& firstDifference) const;
    bool Compare(const HexBuffer& other, u32 address, u32 count, u32& firstDifference) const;
    // Whether an address holds data counts as well as its value.
    bool CompareWithBlank(const u8* bytes, u32 address, u32 count, u32& firstDifference) const;
    bool CompareWithBlank(const HexBuffer& other, u32 address, u32 count, u32& firstDifference) const;

    // The checksum of the inclusive span start..end; addresses without data
    // count as 0xFF.
    u32 CalcChecksum(u32 type, u32 start, u32 end, u32& value) const;

    // Option data by option type; everything but SetOption forwards to the
    // store unchanged.
    u32 SetOption(u32 type, u32 size, const void* data);
    u32 SetOption(u32 type, const std::vector<u8>& bytes);
    u32 SetOption(u32 type, const std::vector<u32>& words);
    u32 SetOption(u32 type, u32 value);
    u32 GetOption(u32 type, u32 size, void* buffer) const;
    u32 GetOption(u32 type, u32& value) const;
    AddressRange GetOption(u32 type, s32 count) const;
    u32 GetOption(u32 type, u32 size, void* buffer, bool useDefault, u8 fill) const;
    u32 GetOptionSize(u32 type) const;
    u32 GetOptionDataFlag(u32 type) const;
    bool HasFlag(u32 type, u32 mask) const;
    std::vector<u8> GetOptionData(u32 type) const;
    std::vector<u32> GetOptionDataUIntArray(u32 type) const;
    std::vector<u32> GetAvailableOptionType() const;
    u32 GetOptionPartial(u32 type, u32 length, void* buffer) const;
    u32 CompareOption(u32 type, u32 size, const void* data) const;
    u32 CompareOption(u32 type, u32 value) const;
    u32 CompareOptionPartial(u32 type, u32 length, const void* data) const;
    bool CompareOption(const HexBuffer& other, u32 type) const;
    bool CompareProtectionFlag(const HexBuffer& other, u32 ignoreMask) const;
    u32 CheckAndCompareOption(const HexBuffer& other, u32 type, u32 size, bool useDefault, u8 fill) const;

    // The password for encrypted files, kept encrypted in memory.
    u32 SetCryptoPassword(const std::string& password, u32 flags);

    // Secure-loader password pair.
    u32 SetSecureLoaderPassword(u32 size, const u8* first, const u8* second);
    u32 GetSecureLoaderPassword(u32 size, u8* first, u8* second) const;
    u32 GetSecureLoaderPasswordSize() const;

    // Files. Loading recognises the file kind from the content; the offset
    // moves the data of Intel HEX and S-record files.
    u32 LoadFile(const std::string& path, u32 offset, u32 flags);
    u32 LoadFile(const std::string& path, u32 flags);
    u32 LoadFileFromMemory(const u8* content, u32 size, u32 offset, u32 flags);
    u32 LoadFileFromMemory(const u8* content, u32 size, u32 flags);
    u32 LoadBinary(u32 address, const std::string& path, u32 flags);
    u32 SaveFile(const std::string& path, u32 kind, u32 flags);
    u32 SaveBinary(const std::string& path, u32 address, u32 count, u32 flags) const;

    // Key files: as option data of a type, or as a numbered user key.
    u32 LoadKey(u32 type, const std::string& path, u32 flags);
    u32 LoadUserKey(u32 index, const std::string& path, u32 flags);

    OptBuffer& GetOptions() { return *options_; }
    const OptBuffer& GetOptions() const { return *options_; }
    const std::map<u32, UserKeyInfo>& GetUserKeys() const { return userKeys_; }
    // The whole secure-factory file as loaded, and its format version; empty
    // and 0 when none.
    const std::vector<u8>& GetSecureFactoryData() const { return secureFactoryData_; }
    u32 GetSecureFactoryVersion() const { return secureFactoryVersion_; }

    bool IsROMMode() const { return romMode_; }
    MemBuffer& GetMemory() { return *memory_; }
    const MemBuffer& GetMemory() const { return *memory_; }

private:
    void _Initialize();
    void _Release();
    // Loads file content; a source is the open file of the content, whose
    // record text is then read through a window instead of the mapping.
    u32 _LoadContent(const u8* content, u32 size, u32 offset, u32 flags, const FileReader* source);
    u32 _LoadRecordText(u32 kind, const u8* content, u32 size, u32 offset, u32 flags, const FileReader* source);
    u32 _LoadRecords(AbstractHexReader& reader, u32 flags);
    u32 _InternalSaveFile(const std::string& path, u32 kind, bool overwrite) const;
    u32 _SaveFile_HEX(AbstractHexWriter& writer) const;
    // The plain file of a kind into the text writer.
    u32 _WriteFile(TextWriter& text, u32 kind) const;
    u32 _SaveEncrypted(const std::string& path, u32 kind, u32 flags) const;

    u32 _LoadEncrypted(const u8* content, u32 size, u32 flags);
    // The reader is the one file-kind detection indexed.
    u32 _LoadImageFile(IniReader& ini, u32 kind, u32 flags);
    u32 _LoadSecureFactoryFile(const u8* content, u32 size);
    u32 _GetKeyData(const std::string& path, u8& keyType, std::vector<u8>& key) const;
    u32 _SetKeyType(u32 type, u8 keyType);

    // The image file.
    u32 _SaveFile_QVI(TextWriter& text) const;
    u32 _CheckQVIHeader(IniReader& ini) const;
    u32 _LoadQVIOption(IniReader& ini);

    std::map<u32, UserKeyInfo> userKeys_;
    bool romMode_ = false;
    std::unique_ptr<MemBuffer> memory_;
    std::unique_ptr<OptBuffer> options_;
    std::unique_ptr<SecuredData> cryptoPassword_;
    std::vector<u8> secureLoaderFirst_;
    std::vector<u8> secureLoaderSecond_;
    std::vector<u8> secureFactoryData_;
    u32 secureFactoryVersion_ = 0;
};
