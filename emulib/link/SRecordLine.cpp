/*
 * Turns one line of S-record text into a type, an address and data bytes. The type digit gives the
 * address width, the width gives the shortest line allowed, and the count and checksum then have
 * to agree with the digits found.
 */
#include "link/SRecordLine.h"

uint32_t SRecordAddressDigits(char type)
{
    switch (type) {
    case '0':
    case '1':
    case '9':
        return 4;
    case '2':
    case '8':
        return 6;
    case '3':
    case '7':
        return 8;
    default:
        return 0;
    }
}

int SRecordDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

SRecordParse ParseSRecordLine(std::string_view line, SRecordLine* out)
{
    if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9') {
        return SRecordParse::NotARecord;
    }
    const uint32_t digits = SRecordAddressDigits(line[1]);
    // Type, count, address and checksum at least; every further pair a byte.
    if (digits == 0 || line.size() < 4 + digits + 2 || line.size() % 2 != 0) {
        return SRecordParse::Bad;
    }
    // The bytes after the type: the count, the address, the data, the checksum.
    const size_t bytes = (line.size() - 2) / 2;
    // Yields -1 for a pair with a non-digit, lower-case letters included, so callers test the sign
    // before using the value.
    const auto byte = [&](size_t i) {
        const int high = SRecordDigit(line[2 + 2 * i]);
        const int low = SRecordDigit(line[3 + 2 * i]);
        return high < 0 || low < 0 ? -1 : high << 4 | low;
    };
    // The count covers the address, the data and the checksum.
    const int count = byte(0);
    if (count < 0 || size_t(count) != bytes - 1) {
        return SRecordParse::Bad;
    }
    uint32_t sum = uint32_t(count);
    const uint32_t addressBytes = digits / 2;
    uint32_t address = 0;
    for (uint32_t i = 1; i <= addressBytes; ++i) {
        const int b = byte(i);
        if (b < 0) {
            return SRecordParse::Bad;
        }
        sum += uint32_t(b);
        address = address << 8 | uint32_t(b);
    }
    // Cannot wrap below zero: the length test left room for count, address and checksum. The data
    // are overwritten before the checksum is known, while type and address change only on success.
    out->data.resize(bytes - 2 - addressBytes);
    for (size_t i = 0; i < out->data.size(); ++i) {
        const int b = byte(1 + addressBytes + i);
        if (b < 0) {
            return SRecordParse::Bad;
        }
        sum += uint32_t(b);
        out->data[i] = uint8_t(b);
    }
    const int checksum = byte(bytes - 1);
    // For S9030000FC the sum is 3, and 0xFF - 3 gives the expected 0xFC.
    if (checksum < 0 || uint8_t(0xFF - (sum & 0xFF)) != checksum) {
        return SRecordParse::Bad;
    }
    out->type = line[1];
    out->address = address;
    return SRecordParse::Ok;
}
