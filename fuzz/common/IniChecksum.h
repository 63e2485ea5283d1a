#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "image/IniReader.h"
#include "image/TextReader.h"

namespace fuzz {

// The text with the value of its `Checksum` key replaced by the CRC of its
// counted lines, so that mutated content gets past the integrity check and
// reaches the parser behind it. A text without the key is returned as it is.
inline std::string WithFixedChecksum(const u8* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    IniReader ini(TextReader(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size())));
    ini.CreateIndex();
    TextReader lines = ini.GetSectionText("Checksum");
    std::string_view line;
    while (lines.ReadLine(line, nullptr)) {
        if (line.substr(0, 9) != "Checksum=") continue;
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", ini.GetCRC());
        const size_t at = static_cast<size_t>(line.data() - text.data()) + 9;
        return text.substr(0, at) + code + text.substr(at + line.size() - 9);
    }
    return text;
}

}  // namespace fuzz
