#include "image/FileChunkReader.h"

#include <algorithm>
#include <cstring>

#include "image/FileReader.h"

namespace {

bool IsLineEnd(u8 c)
{
    return c == '\r' || c == '\n';
}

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

// The window holds a line of the limit with its CR LF. A small file fits
// one piece with a byte to spare, which shows its end at once.
FileChunkReader::FileChunkReader(const FileReader& file, u32 lineLimit, u32 pieceSize)
    : file_(file),
      lineLimit_(lineLimit),
      buffer_(std::min<u64>(std::max<u64>(pieceSize, u64{lineLimit} + 2), u64{file.GetSize()} + 1))
{
}

bool FileChunkReader::Fill()
{
    while (!atEnd_ && filled_ < buffer_.size()) {
        const u32 wanted = static_cast<u32>(buffer_.size()) - filled_;
        u32 count = 0;
        if (!file_.ReadAt(offset_, buffer_.data() + filled_, wanted, count)) return false;
        offset_ += count;
        filled_ += count;
        atEnd_ = count < wanted;
        DropTail();
    }
    return true;
}

void FileChunkReader::DropTail()
{
    u32 dropped = 0;
    if (tail_ == Tail::Line) {
        const u8* end = std::find_if(buffer_.data(), buffer_.data() + filled_, IsLineEnd);
        dropped = static_cast<u32>(end - buffer_.data());
        if (dropped < filled_) {
            tail_ = *end == '\r' ? Tail::LineFeed : Tail::None;
            ++dropped;
        }
    }
    if (tail_ == Tail::LineFeed && dropped < filled_) {
        if (buffer_[dropped] == '\n') ++dropped;
        tail_ = Tail::None;
    }
    std::memmove(buffer_.data(), buffer_.data() + dropped, filled_ - dropped);
    filled_ -= dropped;
}

bool FileChunkReader::NextPiece(const u8*& data, u32& size)
{
    if (failed_) return false;
    // What the last piece left over opens this one.
    const u32 kept = filled_ - carried_;
    std::memmove(buffer_.data(), buffer_.data() + carried_, kept);
    filled_ = kept;
    DropTail();
    if (!Fill()) {
        failed_ = true;
        return false;
    }
    data = buffer_.data();
    if (atEnd_) {
        carried_ = filled_;
        size = filled_;
        return size != 0;
    }
    carried_ = WholeLines(buffer_.data(), filled_);
    if (carried_ == 0) {
        // No line ends in the full window: its line is longer than the
        // limit. Its head goes out as a line; the rest is dropped.
        buffer_[lineLimit_] = '\n';
        carried_ = lineLimit_ + 1;
        tail_ = Tail::Line;
    }
    size = carried_;
    return true;
}
