#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// One Motorola S-record line: its type, address and data. The firmware
// file's lines are checked against their byte count and checksum.

struct SRecordLine {
    char type = 0;  // '0' to '9'
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

// Address digits of a record type: 4, 6 or 8 for the data types 1, 2, 3 and
// the terminations 9, 8, 7; 4 for a header 0; 0 for any other type.
uint32_t SRecordAddressDigits(char type);
// Hexadecimal value of a digit '0'-'9' or 'A'-'F', or -1.
int SRecordDigit(char c);

enum class SRecordParse { Ok, NotARecord, Bad };
// Parses a line without its line end. A line that does not start with 'S'
// and a type digit is not a record; a record whose digits, byte count or
// checksum do not agree is bad. `out` holds the record only when it is Ok;
// its data keep their storage from one line to the next.
SRecordParse ParseSRecordLine(std::string_view line, SRecordLine* out);
