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
    std::vector<uint8_t> bytes;
    bytes.reserve((line.size() - 2) / 2);
    for (size_t i = 2; i + 1 < line.size(); i += 2) {
        const int high = SRecordDigit(line[i]);
        const int low = SRecordDigit(line[i + 1]);
        if (high < 0 || low < 0) {
            return SRecordParse::Bad;
        }
        bytes.push_back(uint8_t(high << 4 | low));
    }
    // The count covers the address, the data and the checksum.
    if (bytes[0] != bytes.size() - 1) {
        return SRecordParse::Bad;
    }
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        sum += bytes[i];
    }
    if (uint8_t(0xFF - (sum & 0xFF)) != bytes.back()) {
        return SRecordParse::Bad;
    }
    const uint32_t addressBytes = digits / 2;
    out->type = line[1];
    out->address = 0;
    for (uint32_t i = 0; i < addressBytes; ++i) {
        out->address = out->address << 8 | bytes[1 + i];
    }
    out->data.assign(bytes.begin() + 1 + addressBytes, bytes.end() - 1);
    return SRecordParse::Ok;
}
