#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/QMXVeskaORV2.h"

// The emulator library's host transport with the fuzz input as everything
// the emulator answers: sends vanish, receives take the next bytes and fail
// once the input cannot serve them.
namespace fuzz {

class EmuReplyStream {
public:
    // Session start over the input.
    static uint32_t Start(const uint8_t* data, size_t size)
    {
        data_ = data;
        size_ = size;
        static uint32_t progress = 0;
        static QMX_OS_VERSION os{10, 0, 0, 2, {}};
        static char message[256] = {};
        return QMXDurraCmd_INIT(Send, Receive, ReceiveBulk, Polling, Setting, Lock, Lock, Setting, &progress, &os,
                                nullptr, message);
    }

private:
    static inline const uint8_t* data_ = nullptr;
    static inline size_t size_ = 0;

    static int32_t Send(unsigned char*, unsigned long) { return 1; }
    static int32_t Receive(unsigned char* data, unsigned long count)
    {
        if (count > size_) {
            return 0;
        }
        std::memcpy(data, data_, count);
        data_ += count;
        size_ -= count;
        return 1;
    }
    static int32_t ReceiveBulk(unsigned char* data, long* count)
    {
        if (*count <= 0 || size_ == 0) {
            return 0;
        }
        const size_t n = size_t(*count) < size_ ? size_t(*count) : size_;
        std::memcpy(data, data_, n);
        data_ += n;
        size_ -= n;
        *count = long(n);
        return 1;
    }
    // The answers come after the requests they answer: nothing has come
    // before a request goes out.
    static int32_t Polling(long* status)
    {
        *status = 0;
        return 1;
    }
    static int32_t Setting(unsigned long) { return 1; }
    static int32_t Lock() { return 1; }
};

}  // namespace fuzz
