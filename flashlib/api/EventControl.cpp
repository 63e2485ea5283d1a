/*
 * Carries a session's events to the caller's information callback and its questions to the query
 * callback. Begin opens an operation and End closes it; progress and notices go out only in
 * between, while warnings and messages need no running operation. A nonzero reply to a progress
 * report is kept as a cancel request until the next Begin. RegistTaskCount has to run before
 * Begin, which sends its record.
 */
#include "api/EventControl.h"

#include "api/core/Result.h"

void EventControl::SetCallback(QVL_FLASHHANDLE* handle, QVL_INFORMATIONPROC information, QVL_QUERYPROC query)
{
    handle_ = handle;
    information_ = information;
    query_ = query;
}

void EventControl::RegistTaskCount(u32 index, u32 count)
{
    // Index 0 of 3 tasks is reported as task 1 of 3.
    task_ = EventTaskRecord{index + 1, count};
}

void EventControl::Begin(u32 operation, u64 maximum, bool progress)
{
    operation_ = operation;
    // A cancel request from the previous operation must not stop this one.
    cancelRequested_ = false;
    cancelReply_ = 0;
    active_ = true;
    progressValue_ = 0;
    addressValid_ = false;
    progressMax_ = maximum;
    Inform(EVENT_INFO_BEGIN, operation, progress ? 1 : 0, &task_);
}

void EventControl::End(u32 result)
{
    // A second End, or one without Begin, reports nothing.
    if (!active_) return;
    Inform(EVENT_INFO_END, operation_, result, nullptr);
    active_ = false;
}

void EventControl::SetProgress(u64 value)
{
    // Stored even when nothing is reported, so AddProgress keeps counting from the right value.
    progressValue_ = value;
    if (!active_ || progressMax_ == 0) return;
    // Values at or past the maximum give 100; 50 of 200 gives 25. The test above keeps a maximum
    // of 0 out of the division.
    u64 percent = value >= progressMax_ ? 100 : value * 100 / progressMax_;
    u32 reply = Inform(EVENT_INFO_PROGRESS, operation_, static_cast<u32>(percent), addressValid_ ? &address_ : nullptr);
    // A later reply of 0 does not withdraw the request.
    if (reply != 0) {
        cancelRequested_ = true;
        cancelReply_ = reply;
    }
}

void EventControl::AddProgress(u64 count)
{
    SetProgress(progressValue_ + count);
}

void EventControl::SetProcAddress(u32 address)
{
    addressValid_ = true;
    address_ = address;
}

void EventControl::AreaNotice(u32 areaType)
{
    Notice(EVENT_NOTICE_AREA, areaType, 0, 0, 0);
}

void EventControl::AreaNotice(u32 areaType, u32 first, u32 last)
{
    Notice(EVENT_NOTICE_AREA, areaType, first == last ? 1 : 2, first, last);
}

void EventControl::OptionNotice(u32 option)
{
    Notice(EVENT_NOTICE_OPTION, option, 0, 0, 0);
}

void EventControl::SecurityNotice(u32 value)
{
    Notice(EVENT_NOTICE_SECURITY, value, 0, 0, 0);
}

void EventControl::Warning(u32 code)
{
    Inform(EVENT_INFO_WARNING, 0, code, nullptr);
}

void EventControl::Message(u32 code, const std::string& text)
{
    // Codes up to the limit pass regardless of the switch.
    if (code > EVENT_MESSAGE_ALWAYS_MAX && !messageSwitch_) return;
    Inform(EVENT_INFO_MESSAGE, 0, code, const_cast<char*>(text.c_str()));
}

u32 EventControl::QueryID(u32 kind, u32 length, u8* buffer)
{
    if (query_ == nullptr) return 0;
    ResultKeptOverCallback kept;
    return query_(handle_, EVENT_QUERY_ID, kind, length, buffer, 0, nullptr);
}

u32 EventControl::QueryChallengeAndResponse(u32 kind, u32 challengeLength, const u8* challenge, u32 responseLength,
                                            u8* response)
{
    if (query_ == nullptr) return 0;
    ResultKeptOverCallback kept;
    return query_(handle_, EVENT_QUERY_CHALLENGE_RESPONSE, kind, responseLength, response, challengeLength,
                  const_cast<u8*>(challenge));
}

u32 EventControl::Inform(u32 kind, u32 a, u32 b, void* record)
{
    if (information_ == nullptr) return 0;
    ResultKeptOverCallback kept;
    return information_(handle_, kind, a, b, record);
}

void EventControl::Notice(u32 kind, u32 identifier, u32 form, u32 first, u32 last)
{
    if (!active_) return;
    notice_ = EventNoticeRecord{kind, identifier, form, first, last};
    Inform(EVENT_INFO_NOTICE, operation_, identifier, &notice_);
}

void EventControl::LinkOperationBegin(u32 operation)
{
    RegistTaskCount(0, 1);
    Begin(operation, 100, false);
}
