// A Windows program that stands for the tool chain's objcopy under Wine: it
// hands its arguments, drive paths turned into the host's, to the host's
// objcopy named at build time and waits for it. Wine gives a Windows
// program no handle of a host process it starts, so the converter could not
// wait for the host's objcopy itself. A run whose output name ends with the
// text of DWC_OBJCOPY_FAILS_FOR fails at once, writing nothing.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef DWC_HOST_OBJCOPY
#error "DWC_HOST_OBJCOPY names the host's objcopy"
#endif

extern "C" {
typedef LONG(CDECL* UnixSpawn)(char* const argv[], int wait);
typedef char*(CDECL* UnixFileName)(const WCHAR* dosName);
}

int main(int argc, char** argv)
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto spawn = reinterpret_cast<UnixSpawn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "__wine_unix_spawnvp")));
    auto unixName =
        reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (!spawn || !unixName) {
        std::printf("not under Wine\n");
        return 2;
    }
    const char* fails = std::getenv("DWC_OBJCOPY_FAILS_FOR");
    const size_t outputLength = argc > 1 ? std::strlen(argv[argc - 1]) : 0;
    if (fails && *fails && outputLength >= std::strlen(fails) &&
        std::strcmp(argv[argc - 1] + outputLength - std::strlen(fails), fails) == 0)
        return 1;
    std::vector<std::string> arguments = {DWC_HOST_OBJCOPY};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() > 2 && a[1] == ':') {
            std::wstring wide(a.begin(), a.end());
            if (char* name = unixName(wide.c_str())) {
                a = name;
                HeapFree(GetProcessHeap(), 0, name);
            }
        }
        arguments.push_back(a);
    }
    std::vector<char*> list;
    for (std::string& a : arguments) list.push_back(a.data());
    list.push_back(nullptr);
    const LONG status = spawn(list.data(), 1);
    // The status tells only whether the program ran; its output tells the rest.
    FILE* written = std::fopen(argv[argc - 1], "rb");
    if (written) std::fclose(written);
    return status == 0 && written ? 0 : 1;
}
