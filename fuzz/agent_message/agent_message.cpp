// Feeds arbitrary pipe messages to the agent's reading of them: the bytes as
// text, the fields, the command, and the command lines built from them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "agent/CommandMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = messageText(data, size);
    if (text.size() > size / 2 || text.find(L'\0') != std::wstring::npos)
        std::abort();

    const CommandFields fields = splitCommandFields(text);
    std::size_t units = 0;
    for (const std::wstring& field : fields) {
        if (field.empty() || field.find(L',') != std::wstring::npos)
            std::abort();
        units += field.size();
    }
    std::size_t commas = 0;
    for (const wchar_t unit : text)
        commas += unit == L',';
    if (units + commas != text.size())
        std::abort();

    switch (commandOf(fields)) {
    case AgentCommand::RunProgram:
        if (programCommandLine(fields).size() < fields[1].size() + 2)
            std::abort();
        break;
    case AgentCommand::InstallDriverPackage:
        driverToolCommandLine(L"C:\\windows\\system32", fields);
        if (driverToolWorkingDirectory(fields).has_value() != (fields.size() == 3))
            std::abort();
        break;
    default:
        break;
    }
    return 0;
}
