#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "link/EmuDef.h"
#include "link/LineReader.h"
#include "link/QMXDownloadCmd.h"
#include "link/SRecordLine.h"

// The Veska firmware update: the firmware file an INI pair names, parsed
// into the S-record block list with its version detection, and downloaded
// as emulation firmware.

namespace fwupd {
// Outcomes of an update run.
inline constexpr uint32_t kUpdated = 0, kFileError = 1, kUpToDate = 2, kRefused = 3, kOpenError = 4,
                          kSendError = 5, kVerifyError = 6, kLibraryError = 7, kTransportError = 8;
inline constexpr uint32_t kRunMax = 0x20000;
// The longest first line, and the longest record: its count of 255 bytes in
// hexadecimal digits after the type and the count.
inline constexpr size_t kFirstLineMax = 127;
inline constexpr size_t kRecordMax = 4 + 2 * 255;
}  // namespace fwupd

// Whether a firmware file's record carries the byte count its type allows:
// a header 3 at address 0, a termination 5, 4 or 3, a data record any.
bool MotCountAllowed(const SRecordLine& record, size_t count);

// Appends a block (a copy of the bytes); nullptr when memory runs out.
CSRecordBlock_Veska* m_CSrecord_Veska_Add(uint32_t address, const uint8_t* data, uint32_t length);
void free_CSRecord_Veska();

// What the emulator runs now, to compare with the file's version records.
struct RunningFirmware {
    uint32_t versionAddress = 0;
    uint32_t version = 0;
    uint16_t targetMcu = 0;
    uint16_t targetMcuSub = 0;
};
enum class MotParse { Ok, Failed, UpToDate };
// Parses a firmware file record by record into the block list: the data of
// `area` (the monitor area, where a download can stage them), each address
// once, in address order. Data outside the area fail the parse once the file
// has been read to its end: no download could take them.
MotParse ParseMotVeska(LineReader& in, const RunningFirmware& running, const EmuArea& area);
// Parses the open file; the up-to-date flag is set when its version equals
// the running one. 0 when the list holds the file.
uint32_t Load_Mot_Veska(std::FILE* file, int32_t* upToDate);

bool OpensForReading(const char* path);

// A file named by an INI value, inside the base folder: empty when the name
// is empty, absolute or climbs out with "..".
std::string ResolveInFolder(const std::string& base, std::string_view name);
// The firmware file an update INI file names through its settings file, for
// the given key of the settings' FILES section; 0, or 0x80000004 when the
// settings file cannot be opened or a name leaves the base folder.
uint32_t FirmwareFileOf(const std::string& iniPath, const char* key, std::string* firmware);

uint32_t Monp_Veska(const char* path);
