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

// Runs a call into the caller's code (a callback) between the thread's
// record of the running operation and its restoration: the exported calls the
// callback makes record their own results, with recording on, as they do
// anywhere else, and the operation that called back goes on with the last
// result it had, so that what it returns is what the caller reads afterwards.
class ResultKeptOverCallback {
public:
    ResultKeptOverCallback();
    ~ResultKeptOverCallback();
    ResultKeptOverCallback(const ResultKeptOverCallback&) = delete;
    ResultKeptOverCallback& operator=(const ResultKeptOverCallback&) = delete;

private:
    u32 code_;
    bool enabled_;
    bool overwrite_;
    std::string detail_;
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
