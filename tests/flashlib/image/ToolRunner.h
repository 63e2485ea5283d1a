/*
 * Collects helpers for tests that compare the library with outside tools: running a command,
 * converting bytes to and from hex or text, and making fixture data. TempFile puts bytes on disk
 * for a tool to open and removes the file when it goes out of scope.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "api/core/Types.h"

// Runs a shell command and returns what it printed on standard output; a
// command that fails fails the calling test.
inline std::string RunTool(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        // This marks the test as failed but does not stop it, so the caller goes on with an empty
        // string.
        ADD_FAILURE() << "cannot run: " << command;
        return out;
    }
    // Output is appended by length, so zero bytes in it survive. The pipe is drained before
    // pclose, which waits for the command to end.
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The value is a wait status, nonzero both for a failing exit code and for a command ended by
    // a signal.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << "failed: " << command;
    return out;
}

inline std::string ToHex(const u8* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        // The high half comes first: 0x3C gives "3c".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

inline std::string ToHex(const std::vector<u8>& bytes) { return ToHex(bytes.data(), bytes.size()); }

inline std::vector<u8> FromHex(const std::string& hex)
{
    std::vector<u8> bytes;
    // Digits are taken in pairs and an odd last one is ignored, so "3c5" gives the single byte
    // 0x3C. std::stoul throws if a pair does not start with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A file in the temporary folder holding the given bytes, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::vector<u8>& bytes)
    {
        char name[] = "/tmp/qvl_test_XXXXXX";
        // mkstemp creates the file and fills in the name. The descriptor is closed at once because
        // the stream below opens the file again by name.
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
        path = name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    ~TempFile() { unlink(path.c_str()); }
    // A copy would delete the same file a second time, possibly while the other object still uses
    // it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::string path;
};

inline std::vector<u8> ToBytes(const std::string& text) { return std::vector<u8>(text.begin(), text.end()); }

// Deterministic filler for fixtures.
inline std::vector<u8> Pattern(size_t length, u32 seed)
{
    std::vector<u8> bytes(length);
    for (auto& b : bytes) {
        // The unsigned product wraps modulo 2^32, so a seed gives the same bytes on each run. The
        // byte comes from bits 23 to 30, as the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<u8>(seed >> 23);
    }
    return bytes;
}
