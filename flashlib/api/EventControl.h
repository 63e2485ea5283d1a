#pragma once

#include <string>

#include "api/core/ApiConstants.h"
#include "api/core/QVL.h"
#include "api/core/Types.h"
#include "link/LinkEvents.h"

#pragma pack(push, 1)
// Record of the begin callback: the running task, counted from 1, of its list.
struct EventTaskRecord {
    u32 taskNumber;
    u32 taskCount;
};

// Record of the notice callback.
struct EventNoticeRecord {
    u32 kind;
    u32 identifier;
    u32 addressForm;  // 0 none, 1 single address, 2 address range
    u32 firstAddress;
    u32 lastAddress;
};
#pragma pack(pop)
static_assert(sizeof(EventTaskRecord) == 8, "EventTaskRecord");
static_assert(sizeof(EventNoticeRecord) == 20, "EventNoticeRecord");

// The one channel through which a session talks back to its caller while an
// operation runs, and through which the caller's cancel request and a task's
// end-of-list request travel back.
class EventControl : public LinkEvents {
public:
    EventControl() = default;
    EventControl(const EventControl&) = delete;
    EventControl& operator=(const EventControl&) = delete;
    virtual ~EventControl() = default;

    void SetCallback(QVL_FLASHHANDLE* handle, QVL_INFORMATIONPROC information, QVL_QUERYPROC query);
    // Lets messages with codes above 9 through (open-flag bit 28).
    void SetMessageSwitch(bool on) { messageSwitch_ = on; }
    bool HasQueryCallback() const { return query_ != nullptr; }

    void RegistTaskCount(u32 index, u32 count);
    void Begin(u32 operation, u64 maximum, bool progress);
    void End(u32 result);
    bool IsActive() const { return active_; }

    void SetProgressMaxValue(u64 maximum) { progressMax_ = maximum; }
    void SetProgress(u64 value);
    void AddProgress(u64 count);
    void SetProcAddress(u32 address);

    void AreaNotice(u32 areaType);
    void AreaNotice(u32 areaType, u32 first, u32 last);
    void OptionNotice(u32 option);
    void SecurityNotice(u32 value);
    void Warning(u32 code);
    void Message(u32 code, const std::string& text);

    // A reply of 0 means the buffer holds the answer.
    u32 QueryID(u32 kind, u32 length, u8* buffer);
    u32 QueryChallengeAndResponse(u32 kind, u32 challengeLength, const u8* challenge, u32 responseLength,
                                  u8* response);

    bool IsCancelRequested() const { return cancelRequested_; }
    u32 GetCancelReply() const { return cancelReply_; }

    void RequestEndOfList() { endOfList_ = true; }
    void ClearEndOfList() { endOfList_ = false; }
    bool IsEndOfListRequested() const { return endOfList_; }

    // Opening and closing the link are operations of one task each.
    void LinkOperationBegin(u32 operation) override;
    void LinkOperationEnd(u32 result) override { End(result); }
    void LinkMessage(u32 code, const std::string& text) override { Message(code, text); }

private:
    u32 Inform(u32 kind, u32 a, u32 b, void* record);
    void Notice(u32 kind, u32 identifier, u32 form, u32 first, u32 last);

    bool endOfList_ = false;
    QVL_FLASHHANDLE* handle_ = nullptr;
    bool active_ = false;
    u32 operation_ = 0;
    u64 progressMax_ = 0;
    u64 progressValue_ = 0;
    QVL_INFORMATIONPROC information_ = nullptr;
    QVL_QUERYPROC query_ = nullptr;
    bool cancelRequested_ = false;
    u32 cancelReply_ = 0;
    bool addressValid_ = false;
    u32 address_ = 0;
    EventTaskRecord task_ = {};
    EventNoticeRecord notice_ = {};
    bool messageSwitch_ = false;
};
