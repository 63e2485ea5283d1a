// Scripts the stand-in flash-programming library of a brsa run from the
// environment, since the test and the stand-in live in different processes:
//   FAKE_QVL_DEVICE  entries "info N=V", "option N=HEX", "fail NAME=CODE"
//                    separated by ";", over a LYX5 device at CM, PL2, AL2
//   FAKE_QVL_HOLD    a folder: at the first call the stand-in creates "held"
//                    in it and waits until "release" appears there
//   FAKE_QVL_LOG     a file that receives every call, one per line
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "FakeQvlState.h"

namespace {

constexpr auto HOLD_LIMIT = std::chrono::seconds(30);

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string{} : text.substr(first, last - first + 1);
}

std::vector<std::uint8_t> bytesOf(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void scriptDevice(FakeQvlState& state)
{
    // Lifecycle CM; code flash secure 256 kB, data flash secure 16 kB, SRAM secure 32 kB.
    state.options[112] = {0x01, 0, 0, 0};
    state.options[113] = {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0};
    const char* script = std::getenv("FAKE_QVL_DEVICE");
    std::istringstream entries(script ? script : "");
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        entry = trimmed(entry);
        const auto space = entry.find(' ');
        const auto equals = entry.find('=');
        if (space == std::string::npos || equals == std::string::npos) continue;
        const std::string kind = entry.substr(0, space);
        const std::string key = trimmed(entry.substr(space + 1, equals - space - 1));
        const std::string value = trimmed(entry.substr(equals + 1));
        if (kind == "info") state.deviceInfo[std::stoul(key, nullptr, 0)] = std::stoul(value, nullptr, 0);
        if (kind == "option") state.options[std::stoul(key, nullptr, 0)] = bytesOf(value);
        if (kind == "fail") state.failures[key] = std::stoul(value, nullptr, 0);
    }
}

void holdUntilReleased(const std::filesystem::path& folder)
{
    std::ofstream(folder / "held").put('1');
    const auto end = std::chrono::steady_clock::now() + HOLD_LIMIT;
    while (!std::filesystem::exists(folder / "release") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

extern "C" void FakeQvl_OnCall(FakeQvlState& state)
{
    if (state.calls.size() == 1) {
        scriptDevice(state);
        if (const char* hold = std::getenv("FAKE_QVL_HOLD")) holdUntilReleased(hold);
    }
    if (const char* log = std::getenv("FAKE_QVL_LOG")) std::ofstream(log, std::ios::app) << state.calls.back() << '\n';
}
