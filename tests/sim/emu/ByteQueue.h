#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

// The bytes on their way to the host, in order: runs of bytes as they were
// queued, and runs of one byte repeated, which are counted, never stored, so
// that a reply of many megabytes of zeros costs no memory.
namespace emusim {

class ByteQueue {
public:
    void Push(const std::vector<uint8_t>& bytes)
    {
        if (!bytes.empty()) {
            pieces_.push_back({bytes, 0, 0, 0});
            size_ += bytes.size();
        }
    }
    void PushRun(size_t count, uint8_t value)
    {
        if (count != 0) {
            pieces_.push_back({{}, count, value, 0});
            size_ += count;
        }
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear()
    {
        pieces_.clear();
        size_ = 0;
    }
    // Moves the first `count` bytes (at most size()) to `out`.
    void Take(uint8_t* out, size_t count)
    {
        while (count > 0) {
            Piece& p = pieces_.front();
            const size_t n = std::min(count, p.Left());
            if (p.bytes.empty()) {
                std::memset(out, p.value, n);
            } else {
                std::memcpy(out, p.bytes.data() + p.taken, n);
            }
            p.taken += n;
            out += n;
            count -= n;
            size_ -= n;
            if (p.Left() == 0) {
                pieces_.pop_front();
            }
        }
    }

private:
    struct Piece {
        std::vector<uint8_t> bytes;  // empty for a run
        size_t run;
        uint8_t value;
        size_t taken;
        size_t Left() const { return (bytes.empty() ? run : bytes.size()) - taken; }
    };
    std::deque<Piece> pieces_;
    size_t size_ = 0;
};

}  // namespace emusim
