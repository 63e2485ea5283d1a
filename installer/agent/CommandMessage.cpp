/*
 * Turns the bytes of one pipe message into a command, and builds the texts the agent runs or
 * replies with. messageText decodes the bytes, splitCommandFields cuts the text at commas, and
 * commandOf chooses the command by the first field and the number of fields. The line builders
 * then read the same list by position. They expect a list that commandOf has accepted for their
 * command: with fewer than two fields, at(1) throws std::out_of_range.
 */
#include "agent/CommandMessage.h"

std::wstring agentPipeName(std::wstring_view suffix)
{
    return L"\\\\.\\pipe\\marlininstalleragent_" + std::wstring(suffix);
}

std::wstring messageText(const std::uint8_t* bytes, std::size_t count)
{
    std::wstring text;
    // Adding one to i, not taking one from count, keeps a count of 0 from wrapping. With 5 bytes,
    // i is 0 and 2, and byte 4 is left out.
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        const auto unit = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == L'\0')
            break;
        text.push_back(unit);
    }
    return text;
}

CommandFields splitCommandFields(std::wstring_view text)
{
    CommandFields fields;
    std::size_t at = 0;
    while (at < text.size()) {
        // Starting at the comma where the last field ended, this skips the whole run: ",a,,b,"
        // gives "a" and "b".
        const std::size_t start = text.find_first_not_of(L',', at);
        if (start == std::wstring_view::npos)
            break;
        std::size_t end = text.find(L',', start);
        if (end == std::wstring_view::npos)
            end = text.size();
        fields.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return fields;
}

AgentCommand commandOf(const CommandFields& fields)
{
    if (fields.empty())
        return AgentCommand::Unknown;
    const std::wstring& word = fields[0];
    if (word == L"testConnection")
        return AgentCommand::TestConnection;
    if (word == L"exit")
        return AgentCommand::Exit;
    // The two words above stand alone; those below are acted on by reading field 2, so its
    // presence is settled here.
    if (fields.size() < 2)
        return AgentCommand::Unknown;
    if (word == L"exe")
        return AgentCommand::RunProgram;
    if (word == L"driver")
        return AgentCommand::InstallDriverPackage;
    if (word == L"driverSingle")
        return AgentCommand::InstallSingleDriver;
    return AgentCommand::Unknown;
}

std::wstring resultReply(std::uint32_t code)
{
    return L"ok:" + std::to_wstring(code);
}

std::wstring programCommandLine(const CommandFields& fields)
{
    std::wstring line = L"\"" + fields.at(1) + L"\"";
    // No space is put in between, so the sender's field must bring it: "exe,C:\a.exe, /s" gives
    // "C:\a.exe" in quotes followed by " /s".
    if (fields.size() == 3)
        line += fields[2];
    return line;
}

std::wstring driverToolCommandLine(const std::wstring& systemFolder, const CommandFields& fields)
{
    // The folder goes in unescaped; installDriverPackage has by then refused one that contains a
    // quote.
    return systemFolder + L"\\pnputil.exe /add-driver \"" + fields.at(1) + L"\\*.inf\" /subdirs /install";
}

std::optional<std::wstring> driverToolWorkingDirectory(const CommandFields& fields)
{
    if (fields.size() == 3)
        return fields[2];
    return std::nullopt;
}
