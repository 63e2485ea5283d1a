/*
 * Keeps one last-result record per thread and turns result codes into message text. The setters
 * format a detail string and go through SetResult, which hands the code back even when it stores
 * nothing, so callers can return it directly. The message functions look the code up in the text
 * table and append the stored detail. Creating a qvl_exception records nothing by itself;
 * SetResultWithInner does that.
 */
#include "api/core/Result.h"

#include <cstdio>

#include "api/core/ResultTable.h"
#include "api/core/Utility.h"

namespace {

struct tag_TLSData {
    u32 code = 0;
    bool enabled = true;
    bool overwrite = true;
    std::string detail;
};

thread_local tag_TLSData tls_data;

}  // namespace

u32 SetResult(u32 code, const std::string& detail)
{
    tag_TLSData& d = tls_data;
    // With overwriting off the first non-zero code stays, so a follow-up failure cannot hide the
    // cause; a stored 0 can still be replaced.
    if (d.enabled && (d.code == 0 || d.overwrite)) {
        d.code = code;
        d.detail = detail;
    }
    return code;
}

u32 SetResultU8(u32 code, u8 value)
{
    return SetResult(code, string_Format("0x%02X", value));
}

u32 SetResultAddress(u32 code, u32 address)
{
    return SetResult(code, string_Format("Address: 0x%08X", address));
}

u32 SetResultLine(u32 code, u32 line, const std::string& text)
{
    if (text.empty()) return SetResult(code, string_Format("Line: %d", static_cast<int>(line)));
    return SetResult(code, string_Format("Line: %d (%s)", static_cast<int>(line), text.c_str()));
}

u32 SetResultFileLine(u32 code, const std::string& file, u32 line)
{
    return SetResult(code, string_Format("%s, Line: %d", file.c_str(), static_cast<int>(line)));
}

// Replaces the code but keeps the stored detail, and ignores the overwrite flag; only disabled
// recording stops it.
u32 ChangeResultCode(u32 code)
{
    if (tls_data.enabled) tls_data.code = code;
    return code;
}

bool EnableLastError(bool on)
{
    bool previous = tls_data.enabled;
    tls_data.enabled = on;
    return previous;
}

void EnableErrorOverwrite(bool on)
{
    tls_data.overwrite = on;
}

void CheckResult(u32 code)
{
    if (code != 0) throw qvl_exception(code, std::string());
}

u32 GetResult()
{
    return tls_data.code;
}

bool IsSuccess(u32 code)
{
    return code == 0;
}

std::string GetResultInternalMessage()
{
    return tls_data.detail;
}

std::string GetQVLErrorString(u32 code, u32 language)
{
    if (language == LANGUAGE_SYSTEM) language = GetCurrentLanguage();
    for (const ResultTextEntry& e : s_errorstrings) {
        if (e.code == code) return language == LANGUAGE_JAPANESE ? e.japanese : e.english;
    }
    return string_Format("Unknown Error (%08X)", code);
}

std::string GetLastErrorMessage(u32 language)
{
    std::string text = GetQVLErrorString(GetResult(), language);
    const std::string& detail = tls_data.detail;
    if (detail.empty()) return text;
    return text + " (" + detail + ")";
}

// Saves all four fields, then turns both flags on but leaves code and detail in place, so the
// callback can still read the operation's result.
ResultKeptOverCallback::ResultKeptOverCallback()
    : code_(tls_data.code), enabled_(tls_data.enabled), overwrite_(tls_data.overwrite), detail_(tls_data.detail)
{
    tls_data.enabled = true;
    tls_data.overwrite = true;
}

ResultKeptOverCallback::~ResultKeptOverCallback()
{
    tag_TLSData& d = tls_data;
    d.code = code_;
    d.enabled = enabled_;
    d.overwrite = overwrite_;
    d.detail = std::move(detail_);
}

qvl_exception::qvl_exception() : qvl_exception(qvlerr::FATAL, std::string()) {}

qvl_exception::qvl_exception(u32 c, std::string d) : std::runtime_error(""), code(c), detail(std::move(d)) {}

qvl_exception::~qvl_exception() = default;

u32 qvl_exception::SetResultWithInner(u32 outer) const
{
    if (detail.empty()) return SetResult(outer, string_Format("Code: %08X", code));
    return SetResult(outer, string_Format("Code: %08X, %s", code, detail.c_str()));
}
