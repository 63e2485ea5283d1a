/*
 * Splits a file or a text in memory into lines of bounded length. Next searches the unread bytes
 * and calls Fill when no line feed is found; a text has no file, so Fill just returns false. Lines
 * are views, not copies: text passed in must outlive the reader, and a line from a file holds only
 * until the next call to Next or AtEnd.
 */
#include "link/LineReader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr size_t kChunk = 65536;

}  // namespace

LineReader::LineReader(std::FILE* file) : file_(file) {}

LineReader::LineReader(std::string_view text) : data_(text.data()), end_(text.size()) {}

bool LineReader::Fill(size_t wanted)
{
    if (file_ == nullptr || failed_) {
        return false;
    }
    // Unread bytes move to the front of the buffer, so a line cut by the chunk end becomes whole.
    const size_t left = end_ - at_;
    const size_t capacity = std::max(kChunk, wanted);
    if (capacity > capacity_) {
        std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]);
        if (!grown) {
            failed_ = true;
            return false;
        }
        if (left > 0) {
            std::memcpy(grown.get(), data_ + at_, left);
        }
        buffer_ = std::move(grown);
        capacity_ = capacity;
    } else if (left > 0) {
        std::memmove(buffer_.get(), data_ + at_, left);
    }
    data_ = buffer_.get();
    at_ = 0;
    end_ = left;
    const size_t n = std::fread(buffer_.get() + end_, 1, capacity_ - end_, file_);
    end_ += n;
    if (n == 0 && std::ferror(file_) != 0) {
        failed_ = true;
    }
    return n > 0;
}

LineReader::Got LineReader::Next(size_t max, std::string_view* line)
{
    for (size_t searched = 0;;) {
        const size_t left = end_ - at_;
        // One byte beyond max leaves room for the line feed of a line exactly max long.
        const size_t bound = std::min(left, max + 1);
        const void* feed =
            bound > searched ? std::memchr(data_ + at_ + searched, '\n', bound - searched) : nullptr;
        if (feed != nullptr) {
            const size_t length = size_t(static_cast<const char*>(feed) - (data_ + at_));
            *line = std::string_view(data_ + at_, length);
            at_ += length + 1;
            return Got::Line;
        }
        if (left > max) {
            return Got::TooLong;
        }
        // Offsets count from at_, so they stay valid after Fill moves the bytes.
        searched = bound;
        if (!Fill(max + 1)) {
            if (failed_) {
                return Got::Failed;
            }
            if (end_ == at_) {
                return Got::End;
            }
            *line = std::string_view(data_ + at_, end_ - at_);
            at_ = end_;
            return Got::Unended;
        }
    }
}

bool LineReader::AtEnd() { return at_ == end_ && !Fill(1) && !failed_; }
