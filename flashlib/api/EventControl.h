#pragma once

#include <string>

#include "api/QVL.h"
#include "api/Types.h"

// Operation identifiers that tasks pass to EventControl::Begin.
enum EventOperation : u32 {
    EVENT_OP_OPEN_LINK = 1,
    EVENT_OP_CONNECT = 2,
    EVENT_OP_SETUP = 3,
    EVENT_OP_BLANK_CHECK = 4,
    EVENT_OP_ERASE = 5,
    EVENT_OP_WRITE = 6,
    EVENT_OP_ERASE_PROGRAM = 7,
    EVENT_OP_READ = 8,
    EVENT_OP_CHECKSUM = 9,
    EVENT_OP_VERIFY = 10,
    EVENT_OP_INITIALIZE = 11,
    EVENT_OP_CLOSE_LINK = 20
};

// Kinds of the information callback.
enum EventInformationKind : u32 {
    EVENT_INFO_BEGIN = 0,
    EVENT_INFO_END = 1,
    EVENT_INFO_PROGRESS = 2,
    EVENT_INFO_NOTICE = 3,
    EVENT_INFO_WARNING = 4,
    EVENT_INFO_MESSAGE = 5
};

// Kinds of the query callback.
enum EventQueryKind : u32 { EVENT_QUERY_ID = 0, EVENT_QUERY_CHALLENGE_RESPONSE = 1 };

// Kinds of the notice record.
enum EventNoticeKind : u32 { EVENT_NOTICE_AREA = 1, EVENT_NOTICE_OPTION = 2, EVENT_NOTICE_SECURITY = 3 };

constexpr u32 EVENT_WARNING_ID_REJECTED = 0x83000001;
constexpr u32 EVENT_WARNING_SECOND_PASSWORD_REJECTED = 0x83000003;
constexpr u32 EVENT_WARNING_NO_ID_CHECK_STATUS = 0x83000101;
constexpr u32 EVENT_MESSAGE_CHECKSUM = 1;
constexpr u32 EVENT_MESSAGE_INFORMATION = 5;
// Messages with a higher code reach the caller only with the message switch on.
constexpr u32 EVENT_MESSAGE_ALWAYS_MAX = 9;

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
class EventControl {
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
