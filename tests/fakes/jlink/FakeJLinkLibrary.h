#pragma once

#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

#include "fakes/jlink/FakeJLinkControl.h"

// The stand-in probe library as a test drives it. Holding it open keeps its
// state across the links' own loads and unloads, and a link that looks the
// library up by its bare name finds this copy already in the process.
class FakeJLinkLibrary {
public:
    explicit FakeJLinkLibrary(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ != nullptr) Get<FakeJLink_Reset_t>("FakeJLink_Reset")();
    }
    ~FakeJLinkLibrary()
    {
        if (handle_ != nullptr) dlclose(handle_);
    }
    FakeJLinkLibrary(const FakeJLinkLibrary&) = delete;
    FakeJLinkLibrary& operator=(const FakeJLinkLibrary&) = delete;

    bool IsLoaded() const { return handle_ != nullptr; }

    template <class F>
    F* Get(const char* name) const
    {
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }

    std::vector<std::string> Calls() const { return Lines(Get<FakeJLink_GetCalls_t>("FakeJLink_GetCalls")); }
    std::vector<std::string> Accesses() const { return Lines(Get<FakeJLink_GetAccesses_t>("FakeJLink_GetAccesses")); }
    // Calls whose line starts with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        std::vector<std::string> picked;
        for (const std::string& line : Calls()) {
            if (line.rfind(prefix, 0) == 0) picked.push_back(line);
        }
        return picked;
    }
    void ClearLogs() const { Get<FakeJLink_ClearLogs_t>("FakeJLink_ClearLogs")(); }

private:
    template <class F>
    static std::vector<std::string> Lines(F* get)
    {
        std::string text(get(nullptr, 0) + 1, '\0');
        get(text.data(), static_cast<uint32_t>(text.size()));
        text.resize(text.size() - 1);
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    void* handle_;
};

#define FAKE_JLINK(lib, name) (lib).Get<name##_t>(#name)
