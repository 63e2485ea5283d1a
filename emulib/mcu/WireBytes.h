#pragma once

#include <cstdint>
#include <vector>

// Command parameters built as big-endian bytes before they are sent.
class WireBytes {
public:
    void Put8(uint32_t v) { bytes_.push_back(uint8_t(v)); }
    void Put16(uint32_t v)
    {
        Put8(v >> 8);
        Put8(v);
    }
    void Put24(uint32_t v)
    {
        Put8(v >> 16);
        Put16(v);
    }
    void Put32(uint32_t v)
    {
        Put16(v >> 16);
        Put16(v);
    }
    void Append(const uint8_t* data, size_t count) { bytes_.insert(bytes_.end(), data, data + count); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// One exchange: the word, the parameter bytes, a reply without data.
uint32_t ProtCommandBytes(uint16_t word, const WireBytes& params);
