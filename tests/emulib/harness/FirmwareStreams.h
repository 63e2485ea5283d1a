#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "emulib/harness/BoundedChild.h"

// Files that never end or never give a record, as a firmware update or the
// monitor-program load may be handed them, and what an update made of one.
namespace bounded {

// A file as a reader may be handed it: a link to /dev/zero, or a FIFO fed
// `head`, `body` again and again (`bytes` of it) and `tail`.
struct Stream {
    const char* what;
    bool fifo;
    std::string head, body;
    uint64_t bytes;
    std::string tail;
    bool whole;  // whether the reader gets a file it can take
};

// The streams of a firmware file: /dev/zero, a pipe of garbage, and a pipe
// of the file's records again and again after its first line, without its
// last line and with it.
inline std::vector<Stream> FirmwareStreams(const std::string& file, uint64_t bytes)
{
    const size_t second = file.find('\n') + 1, last = file.rfind("\nS") + 1;
    const std::string head = file.substr(0, second), records = file.substr(second, last - second);
    return {
        {"/dev/zero", false, "", "", 0, "", false},
        {"endless garbage", true, "", Garbage(7), kEndless, "", false},
        {"records without an end", true, head, records, bytes, "", false},
        {"records with their end", true, head, records, bytes, file.substr(last), true},
    };
}

// Puts the stream at `path` and runs `call` in a child while feeding it.
template <class Result>
std::optional<Result> RunStream(const Stream& stream, const std::string& path, uint64_t headroom,
                                const std::function<Result()>& call)
{
    std::remove(path.c_str());
    if (!(stream.fifo ? MakeFifo(path) : symlink("/dev/zero", path.c_str()) == 0)) {
        return std::nullopt;
    }
    return Run<Result>(headroom, call, [&] {
        if (stream.fifo) {
            Feed(path, stream.head, stream.body, stream.bytes, stream.tail);
        }
    });
}


// What an update made of a stream: its result and updated flag, how many
// exchanges of the download went out, and whether the image landed.
struct UpdateOutcome {
    uint32_t result;
    int32_t updated;
    size_t sent;
    bool landed;
};

// A whole file updates; any other stream fails with 0x80000004 before the
// monitor program or a download goes out.
inline void ExpectUpdate(const std::optional<UpdateOutcome>& outcome, const Stream& stream)
{
    ASSERT_TRUE(outcome) << "the update ran out of memory or never ended";
    EXPECT_EQ(outcome->result, stream.whole ? 0 : 0x80000004u);
    EXPECT_EQ(outcome->updated, stream.whole ? 1 : 0);
    if (stream.whole) {
        EXPECT_TRUE(outcome->landed);
    } else {
        EXPECT_EQ(outcome->sent, 0u);
    }
}

}  // namespace bounded
