// Files that any local user can leave at the single-instance lock's name.
// The words are laid out as the C library of this platform keeps a
// semaphore: its value, the number of waiters, the word that says whether
// it is shared between processes (0x80) or private to one, then zeros.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

constexpr std::uint32_t SHARED_SEMAPHORE = 0x80;

inline std::string semaphoreWords(std::uint32_t value, std::uint32_t waiters = 0,
                                  std::uint32_t privateWord = SHARED_SEMAPHORE)
{
    std::string bytes(32, '\0');
    const std::uint32_t words[] = {value, waiters, privateWord};
    std::memcpy(bytes.data(), words, sizeof words);
    return bytes;
}

struct LockFileContent {
    std::string kind;
    std::string bytes;
};

// Of the size of a semaphore, but none of them a lock: a run that takes one
// as a lock is aborted by the C library's post, or its post fails.
inline std::vector<LockFileContent> fullSizeGarbage()
{
    std::vector<LockFileContent> contents = {
        {"32 bytes of 0xFF", std::string(32, '\xFF')},
        {"free with a waiter and private word 0xFFFFFFFF", semaphoreWords(1, 1, 0xFFFFFFFF)},
        {"free with a waiter and private word 0x100", semaphoreWords(1, 1, 0x100)},
        {"value 0x80000000", semaphoreWords(0x80000000)},
    };
    std::mt19937 random(7);
    for (int file = 0; file < 3; ++file) {
        std::string bytes(32, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        contents.push_back({"random " + std::to_string(file), bytes});
    }
    return contents;
}
