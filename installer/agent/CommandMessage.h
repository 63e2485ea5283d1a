#pragma once

// The agent's side of the pipe protocol: how a message read from the pipe
// becomes a list of fields, and the texts the agent builds from them (the
// pipe name, the program and driver-tool command lines, the replies).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using CommandFields = std::vector<std::wstring>;

// The size of one read from the pipe; a message that fills it is too long,
// since the text needs room for its end.
constexpr std::size_t kMessageBufferBytes = 1024;

// The pipe the installer serves, named by the agent's first argument.
std::wstring agentPipeName(std::wstring_view suffix);

// UTF-16LE bytes as the text they hold: an odd last byte is dropped and the
// text ends at the first NUL unit.
std::wstring messageText(const std::uint8_t* bytes, std::size_t count);

// The fields between commas; runs of commas count as one separator and
// leading or trailing commas are dropped, so no field is empty.
CommandFields splitCommandFields(std::wstring_view text);

enum class AgentCommand { TestConnection, Exit, RunProgram, InstallDriverPackage, InstallSingleDriver, Unknown };

// The command the fields ask for; a word that needs a second field and lacks
// it, and a message without fields, are unknown.
AgentCommand commandOf(const CommandFields& fields);

// "ok:" and the code as an unsigned decimal number.
std::wstring resultReply(std::uint32_t code);

// The quoted program path (field 2), directly followed by field 3 when the
// message has exactly three fields.
std::wstring programCommandLine(const CommandFields& fields);

// The line of the System folder's driver tool for the package folder in field 2.
std::wstring driverToolCommandLine(const std::wstring& systemFolder, const CommandFields& fields);

// Field 3 when the message has exactly three fields; otherwise the agent's
// own working directory (no value).
std::optional<std::wstring> driverToolWorkingDirectory(const CommandFields& fields);
