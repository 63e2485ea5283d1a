#pragma once

// The agent that an elevated installer starts: it connects to the
// installer's pipe, checks who serves it, and carries out the commands it
// reads there with its own rights, answering each with a short text.
#include <cstdint>
#include <string>
#include <string_view>

#include <windows.h>

#include "agent/CommandMessage.h"

// The whole run for a process command line: 0 after the command loop, -1
// when the agent ends before it.
int runAgent(const wchar_t* commandLine);

// The client end of the named pipe, not inheritable; INVALID_HANDLE_VALUE
// when it cannot be opened.
HANDLE openAgentPipe(const std::wstring& pipeName);

// Reads and carries out commands until "exit" or a failed read.
void serveCommands(HANDLE pipe);

// Carries out one command and replies to it; true only for "exit".
bool dispatchPipeCommand(HANDLE pipe, std::wstring_view text);

// Writes one reply; a failed write is only reported on the standard output.
void sendPipeReply(HANDLE pipe, std::wstring_view reply);

// The commands with a result code.
std::uint32_t runSignedProgram(CommandFields fields);
std::uint32_t installDriverPackage(CommandFields fields);
std::uint32_t installSingleDriver(CommandFields fields);
