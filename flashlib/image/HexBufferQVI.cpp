// The image file: memory data, option data, user keys and the secure-loader
// passwords of an image in one INI text closed by a CRC-32.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "image/Base64.h"
#include "image/HexBuffer.h"
#include "image/HexWriter.h"
#include "image/IniReader.h"
#include "image/IniWriter.h"
#include "image/OptBuffer.h"
#include "image/OptionText.h"
#include "image/TextWriter.h"

namespace {

constexpr char kImageType[] = "Quillon Image File";
constexpr u8 RECORD_LENGTH = 16;
constexpr u32 PARTITION_WORDS = 5;

// How an option is held and turned into text. HexBytes and DLMKey use the byte slot of the option
// type, the other forms its word slot. WriteOption and ReadOption each have a case per form, and
// the two must stay inverse to each other.
enum class Form { HexBytes, HexWords, Flags, DLMKey, State };

// One row serves both saving and loading. Its type must have the kind of slot that its form needs,
// or WordsOf or BytesOf throws.
struct OptionKey {
    const char* key;
    u32 type;
    Form form;
};

// [FlashOptions] between "Protection" and the partition sizes, in file order.
constexpr OptionKey kOptionKeys[] = {
    {"ID", 48, Form::HexBytes},
    {"CFPW", 64, Form::HexBytes},
    {"DFPW", 65, Form::HexBytes},
    {"OPBT", 1, Form::HexWords},
    {"OPBTEX", 2, Form::HexWords},
    {"AccessWindow", 16, Form::HexWords},
    {"AccessWindowFlags", 17, Form::Flags},
    {"ReadProtection", 512, Form::HexWords},
    {"ReadProtectionFlags", 513, Form::Flags},
    {"ExtraOption", 528, Form::HexBytes},
    {"ExtraOptionFlags", 529, Form::Flags},
    {"BTBLS", 576, Form::HexBytes},
    {"BTBLSFlags", 577, Form::Flags},
    {"UserBootFlags", 593, Form::Flags},
    {"State", 112, Form::State},
    {"SECKEY", 130, Form::DLMKey},
    {"NONSECKEY", 131, Form::DLMKey},
    {"AL1KEY", 147, Form::DLMKey},
    {"AL1KEY1", 1089, Form::DLMKey},
    {"AL1KEY2", 1090, Form::DLMKey},
    {"AL1KEY3", 1091, Form::DLMKey},
    {"AL1KEYFlags", 1104, Form::Flags},
    {"AL2KEY", 146, Form::DLMKey},
    {"AL2KEY1", 1057, Form::DLMKey},
    {"AL2KEY2", 1058, Form::DLMKey},
    {"AL2KEY3", 1059, Form::DLMKey},
    {"AL2KEYFlags", 1072, Form::Flags},
    {"RMAKEY", 135, Form::DLMKey},
    {"RMAKEY1", 1025, Form::DLMKey},
    {"RMAKEY2", 1026, Form::DLMKey},
    {"RMAKEY3", 1027, Form::DLMKey},
    {"RMAKEYFlags", 1040, Form::Flags},
    {"OemRootPublicKey", 768, Form::DLMKey},
    {"OemRootPublicKey1", 771, Form::DLMKey},
    {"OemRootPublicKey2", 772, Form::DLMKey},
    {"OemRootPublicKey3", 773, Form::DLMKey},
    {"OemRootPublicKeyFlags", 769, Form::Flags},
    {"OemRootPublicKeyType0", 848, Form::HexBytes},
    {"OemRootPublicKeyType1", 849, Form::HexBytes},
    {"OemRootPublicKeyType2", 850, Form::HexBytes},
    {"OemRootPublicKeyType3", 851, Form::HexBytes},
    {"KeyCert", 784, Form::DLMKey},
    {"CodeCert", 800, Form::DLMKey},
    {"CertFlags", 816, Form::Flags},
    {"OptionLockBit", 544, Form::HexBytes},
    {"NVMProtection", 545, Form::HexBytes},
    {"ARCC", 560, Form::HexWords},
    {"CpuFlags", 1280, Form::Flags},
    {"SipStatusReg", 1553, Form::HexBytes},
    {"SipPMR", 1554, Form::HexBytes},
    {"BankSwap", 608, Form::HexBytes},
};

// The five partition keys and how each is built from the five stored sizes:
// the sum of sizes first..last, a cumulative boundary.
struct PartitionKey {
    const char* key;
    u32 first;
    u32 last;
};
// Stored sizes 10, 20, 5, 7, 8 give CFS1 = 10, CFS2 = 30, DFS1 = 5, SRS1 = 7 and SRS2 = 15.
// _LoadQVIOption picks the boundaries by their position in this table, so the order of the rows
// must not change.
constexpr PartitionKey kPartitionKeys[] = {
    {"CFS1", 0, 0}, {"CFS2", 0, 1}, {"DFS1", 2, 2}, {"SRS1", 3, 3}, {"SRS2", 3, 4},
};

// Slots of the option store by element; the table types are all known to it.
std::vector<u32>& WordsOf(OptBuffer& options, u32 type)
{
    // The result refers to the slot inside the store, so assigning to it changes the option in
    // place. The same holds for BytesOf and RangesOf.
    std::vector<u32>* words = options.Words(type);
    // A missing slot is a mistake in the tables, not in a file, so it is thrown as a type that the
    // invalid_format handlers of save and load do not catch.
    if (words == nullptr) throw std::logic_error("option type without word slot");
    return *words;
}

std::vector<u8>& BytesOf(OptBuffer& options, u32 type)
{
    std::vector<u8>* bytes = options.Bytes(type);
    if (bytes == nullptr) throw std::logic_error("option type without byte slot");
    return *bytes;
}

std::vector<Address>& RangesOf(OptBuffer& options, u32 type)
{
    std::vector<Address>* ranges = options.Ranges(type);
    if (ranges == nullptr) throw std::logic_error("option type without range slot");
    return *ranges;
}

// The word of a one-word option, 0 when absent.
u32 SingleWord(const std::vector<u32>& words)
{
    if (words.size() > 1) throw invalid_format();
    return words.empty() ? 0 : words[0];
}

// Lists the names of the set bits, separated by commas. An absent or zero word gives an empty
// text; a nonzero word in which no bit has a name is refused.
std::string ProtectionText(const std::vector<u32>& words)
{
    const u32 word = SingleWord(words);
    std::string text;
    for (const ProtectionName& row : kProtectionName) {
        if ((word & row.bit) != 0) string_AddWithComma(text, row.name);
    }
    if (word != 0 && text.empty()) throw invalid_format();
    return text;
}

// Inverse of ProtectionText. Blanks around a name and empty pieces are tolerated, so an empty text
// gives 0, but an unknown name refuses the whole value.
u32 ProtectionWord(const std::string& value)
{
    u32 word = 0;
    for (std::string piece : string_Split(value, ",")) {
        string_Trim(piece);
        if (piece.empty()) continue;
        bool found = false;
        for (const ProtectionName& row : kProtectionName) {
            if (piece == row.name) {
                word |= row.bit;
                found = true;
            }
        }
        if (!found) throw invalid_format();
    }
    return word;
}

std::string StateName(u32 value)
{
    for (const DLMStateName& row : kDLMStateName) {
        if (row.value == value) return row.name;
    }
    // A state is stored in the file by name only, so a value without a name could not be read
    // back.
    throw invalid_format();
}

u32 StateValue(const std::string& name)
{
    for (const DLMStateName& row : kDLMStateName) {
        if (name == row.name) return row.value;
    }
    throw invalid_format();
}

void WriteOption(IniWriter& ini, OptBuffer& options, const OptionKey& option)
{
    switch (option.form) {
    case Form::HexBytes:
        ini.WriteKeyByte(option.key, BytesOf(options, option.type));
        break;
    case Form::HexWords:
        ini.WriteKeyHex(option.key, WordsOf(options, option.type));
        break;
    case Form::Flags:
        ini.WriteKey(option.key, FlagsToString(option.type, WordsOf(options, option.type)), true);
        break;
    case Form::DLMKey:
        ini.WriteKey(option.key, MakeDLMKeyString(BytesOf(options, option.type)), true);
        break;
    case Form::State: {
        const std::vector<u32>& words = WordsOf(options, option.type);
        if (words.size() > 1) throw invalid_format();
        // An absent state writes no key at all, since no name stands for it; ReadOption then
        // leaves the slot empty.
        if (!words.empty()) ini.WriteKey(option.key, StateName(words[0]), true);
        break;
    }
    }
}

// Reads one option into its slot. An absent option is no error: for bytes, words and the state the
// slot is emptied, so nothing held before the load remains in it.
void ReadOption(IniReader& ini, OptBuffer& options, const OptionKey& option)
{
    static const std::string section = "FlashOptions";
    std::string text;
    switch (option.form) {
    case Form::HexBytes: {
        std::vector<u8>& bytes = BytesOf(options, option.type);
        if (!ini.ReadKeyByte(section, option.key, bytes)) bytes.clear();
        break;
    }
    case Form::HexWords: {
        std::vector<u32>& words = WordsOf(options, option.type);
        if (!ini.ReadKeyHex(section, option.key, words)) words.clear();
        break;
    }
    case Form::Flags:
        // The default is empty, so a missing key and an empty value are converted alike.
        ini.ReadKey(section, option.key, std::string(), text);
        StringToFlags(option.type, text, WordsOf(options, option.type));
        break;
    case Form::DLMKey:
        ini.ReadKey(section, option.key, std::string(), text);
        MakeDLMKeyOptionData(text, BytesOf(options, option.type));
        break;
    case Form::State: {
        std::vector<u32>& words = WordsOf(options, option.type);
        // Cleared before the lookup, so the slot ends with one word when the key is there and none
        // when it is not.
        words.clear();
        if (ini.ReadKey(section, option.key, std::string(), text)) words.push_back(StateValue(text));
        break;
    }
    }
}

// Writes each range as one key holding its start and end words, numbered from Range0 without gaps.
// ReadRanges depends on this numbering and on exactly two words per key.
void WriteRanges(IniWriter& ini, const char* section, const std::vector<Address>& ranges)
{
    ini.WriteSection(section);
    ini.WriteKeyInt("Count", static_cast<int>(ranges.size()));
    for (size_t i = 0; i < ranges.size(); ++i)
        ini.WriteKeyHex(string_Format("Range%d", static_cast<int>(i)), std::vector<u32>{ranges[i].start, ranges[i].end});
    ini.WriteLine("");
}

// Ranges are gathered one by one, so a forged count fails at its first
// missing key instead of sizing a list.
void ReadRanges(IniReader& ini, const char* section, std::vector<Address>& ranges)
{
    int count = 0;
    // A missing count reads as 0 and gives an empty list.
    ini.ReadKeyInt(section, "Count", 0, count);
    if (count < 0) throw invalid_format();
    std::vector<Address> read;
    for (int i = 0; i < count; ++i) {
        std::vector<u32> pair;
        if (!ini.ReadKeyHex(section, string_Format("Range%d", i), pair) || pair.size() != 2) throw invalid_format();
        read.push_back(Address{pair[0], pair[1]});
    }
    // The list is replaced only when every range has been read, so a malformed section leaves the
    // old ranges in place.
    ranges = std::move(read);
}

// Parses the value written by _SaveFile_QVI: index, type as two hex digits, key length in bytes as
// a decimal number, and the key in Base64. A 32-byte key of type 01 at index 5 starts with
// 0x00000005,01,32, and the key text follows.
HexBuffer::UserKeyInfo ReadUserKey(const std::string& value, u32& index)
{
    std::vector<std::string> pieces = string_Split(value, ",");
    // Base64 text contains no comma, so a well-formed value splits into exactly four pieces.
    if (pieces.size() != 4) throw invalid_format();
    for (std::string& piece : pieces) string_Trim(piece);
    unsigned type = 0;
    unsigned count = 0;
    if (!string_ToUint32(pieces[0], index)) throw invalid_format();
    // Both digits are tested first because sscanf stops at the first character it cannot use: 1G
    // would otherwise pass as type 1.
    if (pieces[1].size() != 2 || !std::isxdigit(static_cast<unsigned char>(pieces[1][0])) ||
        !std::isxdigit(static_cast<unsigned char>(pieces[1][1])) || std::sscanf(pieces[1].c_str(), "%x", &type) != 1)
        throw invalid_format();
    if (std::sscanf(pieces[2].c_str(), "%u", &count) != 1 || pieces[3].empty()) throw invalid_format();
    HexBuffer::UserKeyInfo info;
    info.type = static_cast<u8>(type);
    // The decoded length must equal the stated one, which catches a key text that was shortened or
    // extended.
    if (!StringToBinary_Base64(pieces[3], info.key) || info.key.size() != count) throw invalid_format();
    return info;
}

}  // namespace

// Writes the whole image text, section by section. On failure the text already holds the sections
// written so far, and it is for the caller to drop them: _InternalSaveFile discards the file and
// _SaveEncrypted does not archive the buffer.
u32 HexBuffer::_SaveFile_QVI(TextWriter& text) const
{
    SetResult(qvlerr::SUCCESS);
    IniWriter ini(text);
    ini.EnableBlankOutput(false);
    // Started before the first section, so that the sum takes in the header too.
    ini.StartChecksum();
    OptBuffer& options = *options_;
    try {
        ini.WriteSection("Header");
        ini.WriteKey("Type", kImageType, false);
        ini.WriteKeyInt("Version", 1);
        ini.WriteLine("");

        // Secure factory data take the place of the memory records: the text holds one section or
        // the other, and _LoadImageFile reads the one that matches the file kind.
        if (!secureFactoryData_.empty()) {
            ini.WriteSection("FlashDataSecure");
            ini.WriteBase64Lines(secureFactoryData_);
        } else {
            ini.WriteSection("FlashData0");
            SRecWriter srec(&text, &ini, RECORD_LENGTH);
            const u32 result = _SaveFile_HEX(srec);
            if (result != qvlerr::SUCCESS) return result;
        }
        ini.WriteLine("");

        ini.WriteSection("FlashOptions");
        // Protection has a text form of its own and so stands outside kOptionKeys. An absent word
        // is written like 0.
        ini.WriteKey("Protection", ProtectionText(WordsOf(options, opttype::PROTECTION)), false);
        for (const OptionKey& option : kOptionKeys) WriteOption(ini, options, option);
        const std::vector<u32>& sizes = WordsOf(options, opttype::PARTITION_SIZES);
        // Without stored sizes none of the five keys is written, which the load takes as no
        // partition sizes.
        if (!sizes.empty()) {
            if (sizes.size() != PARTITION_WORDS) throw invalid_format();
            for (const PartitionKey& p : kPartitionKeys) {
                u32 sum = 0;  // wraps, as 32-bit boundaries do
                for (u32 i = p.first; i <= p.last; ++i) sum += sizes[i];
                ini.WriteKeyInt(p.key, static_cast<int>(sum));
            }
        }
        ini.WriteLine("");

        WriteRanges(ini, "Lockbit", RangesOf(options, opttype::LOCKBIT));
        WriteRanges(ini, "OTP", RangesOf(options, opttype::OTP));

        if (!userKeys_.empty()) {
            ini.WriteSection("UserKeys");
            ini.WriteKeyInt("Count", static_cast<int>(userKeys_.size()));
            int n = 0;
            // The keys are numbered by n, not by their index: user keys 5 and 9 become Key0 and
            // Key1, with the index inside the value. The load counts from Key0 up to Count.
            for (const auto& [index, info] : userKeys_) {
                std::string value;
                if (!info.key.empty()) {
                    BinaryToString_Base64(info.key, value);
                    value = string_Format("0x%08X,%02X,%d,", index, info.type, static_cast<int>(info.key.size())) + value;
                }
                ini.WriteKey(string_Format("Key%d", n++), value, false);
            }
            ini.WriteLine("");
        }

        // The passwords are written only as a pair; one alone is left out.
        if (!secureLoaderFirst_.empty() && !secureLoaderSecond_.empty()) {
            ini.WriteSection("Options");
            ini.WriteKeyByte("KeyPassword", secureLoaderFirst_);
            ini.WriteKeyByte("MACPassword", secureLoaderSecond_);
            ini.WriteLine("");
        }
        // Must come last, so that no section follows the sum that closes the text.
        ini.OutputChecksum();
    } catch (const invalid_format&) {
        // The value that has no text form comes from the image held in memory, not from a file,
        // hence INVALID_ARGUMENT and not FILE_CORRUPTED.
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    return SetResult(qvlerr::SUCCESS);
}

// Runs before anything is taken from the file, so a text with a wrong checksum or version leaves
// memory and options as they were.
u32 HexBuffer::_CheckQVIHeader(IniReader& ini) const
{
    u32 line = 0;
    if (!ini.CompareChecksum(&line)) return SetResultLine(qvlerr::FILE_CORRUPTED, line, std::string());
    int version = 0;
    // A missing version reads as 0 and is refused like any other number but 1.
    ini.ReadKeyInt("Header", "Version", 0, version);
    if (version != 1) return SetResultLine(qvlerr::FILE_CORRUPTED, ini.GetLastLine(), std::string());
    return SetResult(qvlerr::SUCCESS);
}

// Takes the sections after the flash data, in the order in which _SaveFile_QVI writes them, and
// puts their values straight into the option slots. It is the last step of _LoadImageFile, run
// once the records or the secure factory data have been loaded.
u32 HexBuffer::_LoadQVIOption(IniReader& ini)
{
    OptBuffer& options = *options_;
    // Follows the section being read, so that the handler at the end can report its line. It must
    // be moved on before each new section.
    const char* section = "FlashOptions";
    try {
        std::string text;
        ini.ReadKey(section, "Protection", std::string(), text);
        // A missing key still stores one word, 0, where the slot may have been empty when saved;
        // SingleWord treats both alike.
        WordsOf(options, opttype::PROTECTION) = {ProtectionWord(text)};
        for (const OptionKey& option : kOptionKeys) ReadOption(ini, options, option);

        std::vector<u32>& sizes = WordsOf(options, opttype::PARTITION_SIZES);
        int bounds[PARTITION_WORDS];
        int found = 0;
        // Counts the keys that are present. None means no partition sizes and five mean a full
        // set; a number in between is refused, because a size taken as a difference needs both of
        // its boundaries.
        for (u32 i = 0; i < PARTITION_WORDS; ++i) found += ini.ReadKeyInt(section, kPartitionKeys[i].key, 0, bounds[i]) ? 1 : 0;
        if (found == 0) {
            sizes.clear();
        } else if (found != static_cast<int>(PARTITION_WORDS)) {
            throw invalid_format();
        } else {
            // A boundary below the one before it gives size 0, not a huge wrapped number. The
            // 64-bit subtraction cannot overflow for any two int values.
            auto difference = [](int high, int low) {
                const std::int64_t d = std::int64_t{high} - std::int64_t{low};
                return d < 0 ? 0u : static_cast<u32>(d);
            };
            // Undoes the sums of kPartitionKeys: boundaries 10, 30, 5, 7, 15 give back the sizes
            // 10, 20, 5, 7, 8.
            sizes = {static_cast<u32>(bounds[0]), difference(bounds[1], bounds[0]), static_cast<u32>(bounds[2]),
                     static_cast<u32>(bounds[3]), difference(bounds[4], bounds[3])};
        }

        section = "Lockbit";
        ReadRanges(ini, section, RangesOf(options, opttype::LOCKBIT));
        section = "OTP";
        ReadRanges(ini, section, RangesOf(options, opttype::OTP));
        // The slots above were changed through references and not through Write, so this call has
        // to follow the last of those changes.
        options.RebuildOptions();

        section = "UserKeys";
        int count = 0;
        ini.ReadKeyInt(section, "Count", 0, count);
        // The user keys of the file replace those held before; the two sets are not merged.
        userKeys_.clear();
        for (int i = 0; i < count; ++i) {
            std::string value;
            if (!ini.ReadKey(section, string_Format("Key%d", i), std::string(), value)) throw invalid_format();
            u32 index = 0;
            UserKeyInfo info = ReadUserKey(value, index);
            // emplace does not replace an entry, so false here means that two keys of the file
            // share an index, and the file is refused.
            if (!userKeys_.emplace(index, std::move(info)).second) throw invalid_format();
        }

        section = "Options";
        // A password missing in the file is cleared, so one from an earlier load is not kept.
        if (!ini.ReadKeyByte(section, "KeyPassword", secureLoaderFirst_)) secureLoaderFirst_.clear();
        if (!ini.ReadKeyByte(section, "MACPassword", secureLoaderSecond_)) secureLoaderSecond_.clear();
    } catch (const invalid_format&) {
        return SetResultLine(qvlerr::FILE_CORRUPTED, ini.GetSectionLineNumber(section), std::string());
    }
    return SetResult(qvlerr::SUCCESS);
}
