#pragma once

#include <stdexcept>
#include <string>

#include "api/core/ResultCodes.h"
#include "api/core/Types.h"

// Per-thread last result: every layer records its failures here, with an
// internal detail text, and returns the code in the same step.
u32 SetResult(u32 code, const std::string& detail = std::string());
u32 SetResultU8(u32 code, u8 value);
u32 SetResultAddress(u32 code, u32 address);
u32 SetResultLine(u32 code, u32 line, const std::string& text);
u32 SetResultFileLine(u32 code, const std::string& file, u32 line);
u32 ChangeResultCode(u32 code);
bool EnableLastError(bool on);
void EnableErrorOverwrite(bool on);
void CheckResult(u32 code);

u32 GetResult();
bool IsSuccess(u32 code);
std::string GetResultInternalMessage();
std::string GetQVLErrorString(u32 code, u32 language);
std::string GetLastErrorMessage(u32 language);

constexpr u32 LANGUAGE_SYSTEM = 0;
constexpr u32 LANGUAGE_ENGLISH = 1033;
constexpr u32 LANGUAGE_JAPANESE = 1041;

// Runs a clean-up step whose failure must not replace the result being
// reported: recording is off for the lifetime of the object, then restored.
class ResultRecordingOff {
public:
    ResultRecordingOff() : kept_(EnableLastError(false)) {}
    ~ResultRecordingOff() { EnableLastError(kept_); }
    ResultRecordingOff(const ResultRecordingOff&) = delete;
    ResultRecordingOff& operator=(const ResultRecordingOff&) = delete;

private:
    bool kept_;
};

class qvl_exception : public std::runtime_error {
public:
    qvl_exception();
    qvl_exception(u32 code, std::string detail);
    ~qvl_exception() override;

    // Records the outer code with the inner code and detail as its detail.
    u32 SetResultWithInner(u32 outer) const;

    u32 code;
    std::string detail;
};
