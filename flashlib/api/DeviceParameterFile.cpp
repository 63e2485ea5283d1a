// The device parameter file: a device description kept on disk as an INI
// text whose last section holds the CRC of everything before it.
#include <algorithm>
#include <cstdio>
#include <set>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "image/File.h"
#include "image/FileReader.h"
#include "image/FileWriter.h"
#include "image/IniReader.h"
#include "image/IniWriter.h"
#include "image/TextReader.h"
#include "image/TextWriter.h"

namespace {

// LoadParameter compares this text for exact equality, so changing it makes files saved earlier
// unreadable.
const char* const DESCRIPTION = "Quillon Configuration File";
// "3.3" reads as 3 * 10 + 3 = 33, which is FILE_TYPE_HIGHEST. Raise the two together, or
// LoadParameter refuses the files SaveParameter has just written.
const char* const FILE_TYPE = "3.3";
// File Type values read as major * 10 + minor.
constexpr long long FILE_TYPE_LOWEST = 30;
constexpr long long FILE_TYPE_HIGHEST = 33;
// The saver writes at most this many external areas, so a larger count in a
// file is damage, and the reader never walks an unbounded number of sections.
constexpr int MAX_EXTERNAL_AREAS = static_cast<int>(MemoryInfo::MAX_VISIBLE_AREAS);

// Saver and reader share these section names. CHECKSUM serves as both section and key when
// LoadParameter looks up the closing CRC.
const std::string HEADER = "Header";
const std::string DEVICE = "Device Info";
const std::string CLOCK = "Clock Info";
const std::string BLOCKS = "Block Info";
const std::string CHECKSUM = "Checksum";

// The index counts from 0. WriteDescription and ReadAreas both build the section name here, so the
// two sides cannot drift apart.
std::string MemoryAreaSection(u32 index)
{
    return string_Format("Memory Area %u", index);
}

std::string ExternalAreaSection(u32 index)
{
    return string_Format("External Memory Area %u", index);
}

std::string BlockKey(u32 number)
{
    return string_Format("Block %u", number);
}

// ---- writing ----

std::vector<std::string> RatioTexts(const std::vector<Ratio>& ratios)
{
    // The u8 members are promoted to int in the call and print as numbers: first 4 and second 1
    // give "4/1", the form ReadRatios scans.
    std::vector<std::string> texts;
    for (const Ratio& r : ratios) texts.push_back(string_Format("%d/%d", r.first, r.second));
    return texts;
}

// The order is minimum, then maximum, as ReadRange picks the values by position. A value above
// 0x7FFFFFFF turns negative in the cast, and the cast back to u32 in ReadRange restores it.
std::vector<int> RangeValues(const FrequencyRange& range)
{
    return {static_cast<int>(range.minimum), static_cast<int>(range.maximum)};
}

// Serves both the memory map's areas and the external ones. The key names must match those in
// ReadAreas, ReadExternalAreas and ReadAreaFields.
void WriteArea(IniWriter& ini, const std::string& section, const tag_QVL_MemoryAreaInfo& area)
{
    ini.WriteSection(section);
    ini.WriteKeyHex("Area Type", area.type);
    ini.WriteKeyHex("Start Address", area.start);
    ini.WriteKeyHex("Size", area.size);
    ini.WriteKeyHex("Erase Unit Size", area.eraseUnit);
    ini.WriteKeyHex("Write Unit Size", area.writeUnit);
    ini.WriteKeyHex("Sum Unit Size", area.checksumUnit);
    ini.WriteKeyHex("Read Unit Size", area.readUnit);
    ini.WriteKeyHex("Attribute", area.attribute);
}

// The span an area covers, as the memory map reads it: start to
// start + size - 1 in 32 bits, so size 0 at address 0 is the whole space.
// Any other span that wraps would reverse the map's lookups, so the file
// holds only these, and the reader refuses the others.
bool HasRealSpan(const tag_QVL_MemoryAreaInfo& area)
{
    // The sum is done in 64 bits so that a wrap shows up as a large value. Start 0xFFFF0000 with
    // size 0x10000 ends at 0xFFFFFFFF and passes; size 0x10001 ends one higher and fails, as does
    // size 0 at start 1.
    const u64 size = area.size != 0 ? u64{area.size} : u64{1} << 32;
    return u64{area.start} + size - 1 <= 0xFFFFFFFFull;
}

bool AllHaveRealSpans(const std::vector<tag_QVL_MemoryAreaInfo>& areas)
{
    return std::all_of(areas.begin(), areas.end(), HasRealSpan);
}

// The buffer has room for MAX_VISIBLE_AREAS entries and is then cut to the number delivered.
// SaveParameter refuses a larger count before it calls this.
std::vector<tag_QVL_MemoryAreaInfo> VisibleAreas(const MemoryInfo& memory)
{
    std::vector<tag_QVL_MemoryAreaInfo> areas(MemoryInfo::MAX_VISIBLE_AREAS);
    areas.resize(memory.GetMemoryInfo(areas.data()));
    return areas;
}

// The file names blocks 0 to count - 1 and block 128; any other numbering
// (a gap, a duplicate, a number above the count) cannot be written back
// without losing or inventing blocks.
bool BlocksFitTheFile(const MemoryInfo& memory)
{
    std::set<u32> numbers;
    // insert reports false in second when the number is already in the set, which means a
    // duplicate block.
    for (const auto& block : memory.GetBlocks())
        if (!numbers.insert(block.number).second) return false;
    // Block 128 is left out of the count. Distinct numbers that all lie below their own count must
    // be exactly 0 to count - 1: {0, 1, 2, 128} gives count 3 and passes, while {0, 2} gives count
    // 2 and fails at 2.
    const u32 count = static_cast<u32>(numbers.size()) - (numbers.count(MemoryInfo::USER_BOOT_BLOCK) != 0 ? 1 : 0);
    for (u32 number : numbers)
        if (number >= count && number != MemoryInfo::USER_BOOT_BLOCK) return false;
    return true;
}

void WriteBlocks(IniWriter& ini, const MemoryInfo& memory)
{
    const auto& blocks = memory.GetBlocks();
    // Without blocks the section is left out altogether; ReadBlocks then falls back to a count of
    // 0.
    if (blocks.empty()) return;
    Address userBoot{};
    const bool hasUserBoot = memory.GetBlockInfo(MemoryInfo::USER_BOOT_BLOCK, userBoot);
    // The user boot block has its own key and is not part of Block Count, the same split
    // BlocksFitTheFile makes.
    const u32 count = static_cast<u32>(blocks.size()) - (hasUserBoot ? 1 : 0);
    ini.WriteSection(BLOCKS);
    ini.WriteKeyInt("Block Count", static_cast<int>(count));
    for (u32 n = 0; n < count; ++n) {
        Address span{};
        // The result needs no check: SaveParameter has run BlocksFitTheFile first, so every number
        // below count exists.
        memory.GetBlockInfo(n, span);
        ini.WriteKeyHex(BlockKey(n), std::vector<u32>{span.start, span.end});
    }
    if (hasUserBoot) ini.WriteKeyHex("Block UB", std::vector<u32>{userBoot.start, userBoot.end});
}

// Sessions of the radio SoCs keep their external areas out of the file.
bool WritesExternalAreas(const DeviceInfo& d)
{
    // The same condition decides in SaveParameter whether the external areas' spans are checked,
    // so areas that stay out of the file cannot block saving.
    return d.deviceType != PROTOCOL_MRL && d.externalMemory;
}

void WriteDescription(IniWriter& ini, const DeviceInfo& d, const std::vector<tag_QVL_MemoryAreaInfo>& areas)
{
    // The section order is free for the reader, which looks keys up by name, except that the
    // checksum has to close the text.
    ini.WriteSection(HEADER);
    ini.WriteKey("Description", DESCRIPTION, false);
    ini.WriteKey("File Type", FILE_TYPE, false);

    ini.WriteSection(DEVICE);
    ini.WriteKeyInt("Device Type", static_cast<int>(d.deviceType));
    ini.WriteKeyInt("Protocol", static_cast<int>(d.protocolCode));
    ini.WriteKeyByte("Device Code", d.deviceCode);
    ini.WriteKey("Product Name", d.productName, false);
    ini.WriteKeyBool("Support FAW", d.supportFAW);
    ini.WriteKeyBool("Support AWPR", d.supportAWPR);
    ini.WriteKeyBool("Support ESW", d.supportESW);
    ini.WriteKeyBool("Support BANKSWP", d.supportBANKSWP);
    ini.WriteKeyBool("Support Header", d.supportHeader);
    ini.WriteKeyInt("Memory Area Count", d.memory.GetAreaNum());
    // Written even when WritesExternalAreas keeps the sections out. ReadExternalAreas skips
    // sections it does not find, but a count above 0 still sets externalMemory there.
    ini.WriteKeyInt("External Memory Area Count", static_cast<int>(d.externalMemoryAreas.size()));

    ini.WriteSection(CLOCK);
    ini.WriteKeyInt("Clock Mode", d.clockMode);
    ini.WriteKeyInt("Support Clock", std::vector<int>(d.supportedClocks.begin(), d.supportedClocks.end()));
    ini.WriteKeyInt("OSC Frequency Range", RangeValues(d.oscFrequency));
    ini.WriteKeyInt("CPU Frequency Range", RangeValues(d.cpuFrequency));
    ini.WriteKeyInt("SCI Frequency Range", RangeValues(d.sciFrequency));
    ini.WriteKey("CPU Ratio", RatioTexts(d.cpuRatios));
    ini.WriteKey("SCI Ratio", RatioTexts(d.sciRatios));

    for (u32 i = 0; i < areas.size(); ++i) WriteArea(ini, MemoryAreaSection(i), areas[i]);
    WriteBlocks(ini, d.memory);
    if (WritesExternalAreas(d))
        for (u32 i = 0; i < d.externalMemoryAreas.size(); ++i)
            WriteArea(ini, ExternalAreaSection(i), d.externalMemoryAreas[i]);
    // Must stay the last output, since the CRC covers what was written since StartChecksum.
    ini.OutputChecksum();
}

// ---- reading ----

// A content failure: the reader's line of the last key looked up goes with it.
struct ContentError {};

// Fills the device description from an indexed file whose CRC and header LoadParameter has already
// checked. Values go straight into the device, so a ContentError thrown halfway leaves it partly
// filled, and LoadParameter clears it again.
class ParameterReader {
public:
    ParameterReader(IniReader& ini, DeviceInfo& device) : ini_(ini), d_(device) {}

    // False when the protocol code is neither in the file nor decidable.
    bool Read()
    {
        int type = 0;
        // The file must belong to the device type the session was opened with; a missing key fails
        // as well. Initialize keeps that type, so it is still there to compare with.
        Require(ini_.ReadKeyInt(DEVICE, "Device Type", 0, type) && static_cast<u32>(type) == d_.deviceType);
        // Read before the protocol, because _DecideProtocol works from the device type and this
        // code.
        ini_.ReadKeyByte(DEVICE, "Device Code", d_.deviceCode);
        ini_.ReadKey(DEVICE, "Product Name", std::string(), d_.productName);
        int protocol = 0;
        ini_.ReadKeyInt(DEVICE, "Protocol", 0, protocol);
        // A protocol of 0 in the file counts the same as a missing key: the code is then derived.
        // It must be settled before the areas are read, as CreateMemoryArea takes it.
        d_.protocolCode = protocol != 0 ? static_cast<u32>(protocol) : d_._DecideProtocol();
        if (d_.protocolCode == 0) return false;
        ini_.ReadKeyBool(DEVICE, "Support FAW", false, d_.supportFAW);
        ini_.ReadKeyBool(DEVICE, "Support AWPR", false, d_.supportAWPR);
        ini_.ReadKeyBool(DEVICE, "Support ESW", false, d_.supportESW);
        ini_.ReadKeyBool(DEVICE, "Support BANKSWP", false, d_.supportBANKSWP);
        ReadClocks();
        ReadAreas();
        ReadBlocks();
        ReadExternalAreas();
        ini_.ReadKeyBool(DEVICE, "Support Header", false, d_.supportHeader);
        return true;
    }

private:
    static void Require(bool condition)
    {
        if (!condition) throw ContentError{};
    }

    // Tells a missing key from one with an empty or default value; the line number itself is not
    // needed.
    bool Present(const std::string& section, const std::string& key)
    {
        u32 line = 0;
        return ini_.GetKeyLine(section, key, line);
    }

    void ReadRange(const std::string& key, FrequencyRange& range)
    {
        std::string text;
        // A missing or empty key leaves the range at 0 to 0, meaning not known. A key with text
        // must hold exactly two integers, or the file counts as corrupted.
        if (!ini_.ReadKey(CLOCK, key, std::string(), text) || text.empty()) return;
        std::vector<int> values;
        Require(ini_.ReadKeyInt(CLOCK, key, values) && values.size() == 2);
        range.minimum = static_cast<u32>(values[0]);
        range.maximum = static_cast<u32>(values[1]);
    }

    void ReadRatios(const std::string& key, std::vector<Ratio>& ratios)
    {
        std::vector<std::string> items;
        // The ratios are optional, so the result is not tested; without items the list stays
        // empty.
        ini_.ReadKey(CLOCK, key, items);
        for (const std::string& item : items) {
            int first = 0;
            int second = 0;
            // sscanf returns the number of values converted: "4/1" gives 2 and passes, while "4"
            // gives 1 and is refused.
            Require(std::sscanf(item.c_str(), "%d/%d", &first, &second) == 2);
            ratios.push_back(Ratio{static_cast<u8>(first), static_cast<u8>(second)});
        }
    }

    void ReadClocks()
    {
        int mode = 0;
        ini_.ReadKeyInt(CLOCK, "Clock Mode", 0, mode);
        d_.clockMode = static_cast<u8>(mode);
        std::vector<int> clocks;
        ini_.ReadKeyInt(CLOCK, "Support Clock", clocks);
        d_.supportedClocks.assign(clocks.begin(), clocks.end());
        ReadRange("OSC Frequency Range", d_.oscFrequency);
        ReadRange("CPU Frequency Range", d_.cpuFrequency);
        ReadRange("SCI Frequency Range", d_.sciFrequency);
        ReadRatios("CPU Ratio", d_.cpuRatios);
        ReadRatios("SCI Ratio", d_.sciRatios);
    }

    // For keys without a default. The 0 handed to the reader never reaches the caller on failure,
    // because Require throws first.
    u32 RequiredHex(const std::string& section, const std::string& key)
    {
        u32 value = 0;
        Require(ini_.ReadKeyHex(section, key, 0, value));
        return value;
    }

    // The seven keys after "Area Type"; the two unit sizes may have defaults.
    void ReadAreaFields(const std::string& section, tag_QVL_MemoryAreaInfo& area, bool unitDefaults)
    {
        // The caller must have set area.type already, as the default checksum unit depends on it.
        area.start = RequiredHex(section, "Start Address");
        area.size = RequiredHex(section, "Size");
        // Checked right after the size is read, so that the line reported for a bad span is that
        // of the Size key. Later lookups would move it.
        Require(HasRealSpan(area));
        area.eraseUnit = RequiredHex(section, "Erase Unit Size");
        area.writeUnit = RequiredHex(section, "Write Unit Size");
        if (unitDefaults) {
            // The default is computed from the write unit, so that key has to be read first.
            ini_.ReadKeyHex(section, "Sum Unit Size", d_._DecideChecksumUnitSize(area.type, area.writeUnit),
                            area.checksumUnit);
            ini_.ReadKeyHex(section, "Read Unit Size", 1, area.readUnit);
        } else {
            // External areas get no defaults: a missing unit size makes the file corrupted.
            area.checksumUnit = RequiredHex(section, "Sum Unit Size");
            area.readUnit = RequiredHex(section, "Read Unit Size");
        }
        area.attribute = RequiredHex(section, "Attribute");
    }

    void ReadAreas()
    {
        int count = 0;
        // The count is mandatory here, unlike those of the blocks and the external areas, which
        // default to 0.
        Require(ini_.ReadKeyInt(DEVICE, "Memory Area Count", 0, count));
        for (int i = 0; i < count; ++i) {
            const std::string section = MemoryAreaSection(static_cast<u32>(i));
            const u32 type = RequiredHex(section, "Area Type");
            // The area starts as the record formed for its type and protocol; the keys read below
            // then replace the addresses, unit sizes and attribute.
            tag_QVL_MemoryAreaInfo area = MemoryInfo::CreateMemoryArea(type, d_.protocolCode);
            // Older files name data flash 2 by another code; the name formed for it stays.
            if (type == AREA_DATA_FLASH_2_ALIAS) area.type = AREA_DATA_FLASH_2;
            // An external flash area in the ordinary memory map is enough to mark external memory,
            // without any external area section.
            if (type == AREA_EXTERNAL_FLASH) d_.externalMemory = true;
            ReadAreaFields(section, area, true);
            d_.memory.AddArea(area);
        }
    }

    Address RequiredSpan(const std::string& key)
    {
        std::vector<u32> values;
        // A block needs both start and end; one value or three make the file corrupted.
        Require(ini_.ReadKeyHex(BLOCKS, key, values) && values.size() == 2);
        return Address{values[0], values[1]};
    }

    void ReadBlocks()
    {
        int count = 0;
        // A missing section or key gives 0 blocks, which matches WriteBlocks leaving the section
        // out.
        ini_.ReadKeyInt(BLOCKS, "Block Count", 0, count);
        for (int n = 0; n < count; ++n) {
            const Address span = RequiredSpan(BlockKey(static_cast<u32>(n)));
            d_.memory.AddBlockInfo(static_cast<u16>(n), span.start, span.end);
        }
        // Looked up by its key because Block Count does not include it; it is optional and becomes
        // block 128.
        if (Present(BLOCKS, "Block UB")) {
            const Address span = RequiredSpan("Block UB");
            d_.memory.AddBlockInfo(static_cast<u16>(MemoryInfo::USER_BOOT_BLOCK), span.start, span.end);
        }
    }

    void ReadExternalAreas()
    {
        int count = 0;
        ini_.ReadKeyInt(DEVICE, "External Memory Area Count", 0, count);
        // Tested before the loop, so a damaged count is refused without a single section lookup.
        Require(count <= MAX_EXTERNAL_AREAS);
        for (int i = 0; i < count; ++i) {
            const std::string section = ExternalAreaSection(static_cast<u32>(i));
            // A missing section is no error, since the saver may write the count without the
            // sections. Once "Area Type" is there, the other keys are mandatory.
            if (!Present(section, "Area Type")) continue;
            const u32 type = RequiredHex(section, "Area Type");
            tag_QVL_MemoryAreaInfo area = MemoryInfo::CreateMemoryArea(type, d_.protocolCode);
            ReadAreaFields(section, area, false);
            d_.externalMemoryAreas.push_back(area);
        }
        // The count decides, not the number of sections found.
        if (count > 0) d_.externalMemory = true;
    }

    // Both are references, so the reader must not outlive the INI reader or the device it was
    // given.
    IniReader& ini_;
    DeviceInfo& d_;
};

bool IsSupportedFileType(const std::string& text)
{
    // Both numbers must be there: "3.3" gives 33 and is accepted, "3.4" gives 34 and is refused,
    // and "3.10" gives 40, so the minor number has to stay a single digit. The sum is done in long
    // long so that a large major number cannot overflow it.
    int major = 0;
    int minor = 0;
    if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) != 2) return false;
    const long long value = static_cast<long long>(major) * 10 + minor;
    return value >= FILE_TYPE_LOWEST && value <= FILE_TYPE_HIGHEST;
}

}  // namespace

u32 DeviceInfo::SaveParameter(const char* path) const
{
    // An incomplete description is not saved.
    if (!IsLoadCompleted()) return SetResult(qvlerr::INVALID_STATE);
    const u32 visible = memory.GetVisibleAreaCount();
    // A file that would lose areas or blocks is refused before anything is created.
    if (visible > MemoryInfo::MAX_VISIBLE_AREAS || externalMemoryAreas.size() > MemoryInfo::MAX_VISIBLE_AREAS)
        return SetResult(qvlerr::DEVICE_NOT_SUPPORTED,
                         string_Format("Memory areas: %u, external memory areas: %u (at most %u each)", visible,
                                       static_cast<u32>(externalMemoryAreas.size()), MemoryInfo::MAX_VISIBLE_AREAS));
    if (!BlocksFitTheFile(memory))
        return SetResult(qvlerr::DEVICE_NOT_SUPPORTED, "Block numbers are not 0 to count - 1 and 128");
    const std::vector<tag_QVL_MemoryAreaInfo> areas = VisibleAreas(memory);
    if (!AllHaveRealSpans(areas) || (WritesExternalAreas(*this) && !AllHaveRealSpans(externalMemoryAreas)))
        return SetResult(qvlerr::DEVICE_NOT_SUPPORTED, "An area runs past the end of the address space");

    FileWriter writer;
    // Exceptions are not enabled yet, so a failure to create the file is reported through the
    // return value along with the writer's own error.
    if (!writer.Create(path, true)) return SetResult(qvlerr::FILE_SAVE, writer.GetLastError());
    try {
        // WriteDescription tests no results; from here on a failed write has to surface as
        // fileio_error to reach the handler below.
        writer.EnableException(true);
        TextWriter text(writer);
        IniWriter ini(text);
        ini.EnableBlankOutput(true);
        // Must come before the first section, so that the CRC covers the header too.
        ini.StartChecksum();
        WriteDescription(ini, *this, areas);
        // Closed inside the try block, so that an error raised on closing also leads to Discard.
        writer.Close();
    } catch (const fileio_error&) {
        // The writer leaves the previous file in place and no temporary behind.
        writer.Discard();
        return SetResult(qvlerr::FILE_SAVE);
    }
    return SetResult(0);
}

u32 DeviceInfo::LoadParameter(const char* path)
{
    // The old description is dropped first, so it is gone even when the file cannot be opened.
    Initialize();
    FileReader reader;
    const u32 opened = File::OpenFileReader(reader, path);
    if (opened != 0) return opened;

    TextReader text(reader);
    IniReader ini(text);
    // The key lookups below work on this index, so it is built before them.
    ini.CreateIndex();
    u32 checksumLine = 0;
    // Without a checksum key the text is taken as another kind of file; a checksum that is present
    // but does not match means a damaged one. Both are settled before a value is used.
    if (!ini.GetKeyLine(CHECKSUM, CHECKSUM, checksumLine)) return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
    if (!ini.CompareChecksum(&checksumLine)) return SetResultFileLine(qvlerr::FILE_CORRUPTED, path, checksumLine);

    std::string value;
    ini.ReadKey(HEADER, "Description", std::string(), value);
    if (value != DESCRIPTION) return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
    if (!ini.ReadKey(HEADER, "File Type", std::string(), value) || !IsSupportedFileType(value))
        return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);

    try {
        ParameterReader content(ini, *this);
        // What was read stays, unmarked, when the protocol cannot be decided.
        if (!content.Read()) return SetResult(qvlerr::FILE_TYPE_NOT_SUPPORTED);
    } catch (const ContentError&) {
        // Drops the values read before the failure. The line number comes from the INI reader,
        // which this reset does not touch.
        Initialize();
        return SetResultFileLine(qvlerr::FILE_CORRUPTED, path, ini.GetLastLine());
    }
    // Reached only after a complete read; SaveParameter depends on this mark.
    SetLoadComplete();
    return SetResult(0);
}
