// Feeds arbitrary command lines to the console's command processor, and an
// accepted one on through the run's own readings of its numbers. The input
// holds the words after the program path, separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/BrsaMain.h"
#include "console/CmdGrammarChecker.h"
#include "console/CommandProcessor.h"
#include "console/TrustZoneTypes.h"

using namespace TessaroElectronics::HALOConsole;

namespace {

std::vector<std::string> splitWords(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words{"brsa"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(word);
    return words;
}

void check(bool condition)
{
    if (!condition) __builtin_trap();
}

bool hasUpperCase(const std::string& text)
{
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> words = splitWords(data, size);
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    CommandProcessor processor(argc, argv.data());
    std::string message;
    const bool accepted = processor.createFinalCommandArgumentMap(message);
    check(!message.empty() && message.size() <= 255);
    if (!accepted) return 0;

    // What the main program relies on after a success.
    const CmdGrammarChecker grammar;
    check(processor.isCommandPresent(HALOCS_CMD_ACTION) && processor.isCommandPresent(HALOCS_CMD_EMU_TYPE));
    for (std::uint32_t value = 0; value < HALOCS_CMD_NONE; ++value) {
        const auto command = static_cast<HALOCS_COMMAND_TYPE>(value);
        std::string argument;
        if (!processor.getArgumentOfCommand(command, argument)) continue;
        std::string keyword;
        check(grammar.getSupportedCommandString(command, keyword));
        check(grammar.isValidArgumentForCommand(keyword, argument));
        check(command == HALOCS_CMD_EMU_NAME || !hasUpperCase(argument));
    }
    check(!processor.isActionPresent(HALOCS_ACTION_DLM) || processor.isCommandPresent(HALOCS_CMD_DLM_TARGET_STATE));
    check(!processor.isActionPresent(HALOCS_ACTION_PL) || processor.isCommandPresent(HALOCS_CMD_PL_TARGET));
    check(!processor.isActionPresent(HALOCS_ACTION_BOUNDARY) || processor.isAnyIdauBoundaryPresent());

    // Sizes the grammar admitted have digits: at most too large, never unreadable.
    const BOUNDARY_PARAMS boundaries = buildBoundaryParams(processor);
    const std::unique_ptr<ITrustZoneType> groups[] = {std::make_unique<CometTrustZoneType>(),
                                                      std::make_unique<LYX5TrustZoneType>()};
    for (const auto& group : groups) {
        try {
            group->getHaloMemoryPartitions(boundaries);
        } catch (const std::out_of_range&) {
        }
    }
    // Voltage and rate either read as numbers or fail the way the main program reports.
    const CONNECTION_PARAMS params = buildConnectionParams(processor);
    const auto behavior = createEmulatorBehavior(processor.getEmulatorType(params.emulatorType));
    try {
        behavior->getDisplaySupplyVoltage(behavior->getSupplyVoltage(params.supplyVoltage));
        behavior->getBaudRate(params.baudRate);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
