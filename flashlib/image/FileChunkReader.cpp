#include "image/FileChunkReader.h"

#include <algorithm>
#include <cstring>

#include "image/FileReader.h"

namespace {

// The length of the bytes up to and including their last line end, 0 when
// there is none. A CR in the last byte does not count: the LF that may pair
// with it is still in the file.
u32 WholeLines(const u8* data, u32 size)
{
    for (u32 i = size; i-- > 0;) {
        if (data[i] == '\n' || (data[i] == '\r' && i + 1 < size)) return i + 1;
    }
    return 0;
}

}  // namespace

// A small file fits one piece with a byte to spare, which shows its end at
// once.
FileChunkReader::FileChunkReader(const FileReader& file, u32 pieceSize)
    : file_(file), buffer_(std::min<u64>(pieceSize, u64{file.GetSize()} + 1))
{
}

bool FileChunkReader::NextPiece(const u8*& data, u32& size)
{
    if (failed_) return false;
    // What the last piece left over opens this one.
    const u32 kept = filled_ - carried_;
    std::memmove(buffer_.data(), buffer_.data() + carried_, kept);
    filled_ = kept;
    for (;;) {
        u32 count = 0;
        if (!file_.ReadAt(offset_, buffer_.data() + filled_, static_cast<u32>(buffer_.size()) - filled_, count)) {
            failed_ = true;
            return false;
        }
        offset_ += count;
        filled_ += count;
        const bool atEnd = filled_ < buffer_.size();
        const u32 lines = atEnd ? filled_ : WholeLines(buffer_.data(), filled_);
        if (lines != 0 || atEnd) {
            carried_ = lines;
            data = buffer_.data();
            size = lines;
            return lines != 0;
        }
        buffer_.resize(buffer_.size() * 2);
    }
}
