/*
 * Measures a seekable stream from its end, sizes the buffer to match and fills it in one read.
 */
#include "program/InputStream.h"

#include <climits>
#include <new>

namespace dwc {

bool readInputStream(std::FILE* stream, ByteBuffer& bytes)
{
    long size = -1;
    if (std::fseek(stream, 0, SEEK_END) != 0 || (size = std::ftell(stream)) < 0) {
        std::printf("Error in fseek\n");
        return false;
    }
    // The image's size is a signed 32-bit count.
    if (size > INT32_MAX) return false;
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        std::printf("Failed to allocate buffer for original file\n");
        return false;
    }
    // Measuring left the position at the end, where a read would get nothing.
    std::rewind(stream);
    return std::fread(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

}  // namespace dwc
