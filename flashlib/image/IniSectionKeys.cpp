#include "image/IniSectionKeys.h"

const IniSectionKeys::KeyLine* IniSectionKeys::Find(std::string_view key)
{
    if (auto it = first_.find(key); it != first_.end()) return &it->second;
    std::string_view line;
    u32 number = 0;
    while (!done_ && lines_.ReadLine(line, &number)) {
        const size_t at = line.find('=');
        if (at == std::string_view::npos) continue;
        // A key met again keeps its first line.
        const auto [it, added] = first_.try_emplace(line.substr(0, at), KeyLine{line.substr(at + 1), number});
        if (added && it->first == key) return &it->second;
    }
    done_ = true;
    return nullptr;
}
