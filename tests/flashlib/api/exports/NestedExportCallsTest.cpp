// Exported calls made from a caller's callback, inside an exported call that
// is still running on the same thread.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/QVL.h"
#include "api/core/Result.h"
#include "api/EventControl.h"
#include "fakes/RecordingCom.h"
#include "fakes/RecordingProt.h"

namespace {

constexpr u32 INVALID_STATE = 0xE2000106;

// An engine whose write and read report their begin to the caller, as every
// task does.
class ReportingProt : public RecordingProt {
public:
    // Keeps a reference to the session for its events, so the session must outlive the engine.
    ReportingProt(std::vector<std::string>& log, ProtEngine kind, std::map<std::string, u32>& results,
                  const FlashSession& session)
        : RecordingProt(log, kind, results), session_(session)
    {
    }

    // The caller's callback runs within Begin, so nested calls happen before the base logs this
    // write, while the exported write is still running and holds the image.
    u32 Write(const HexBuffer& image, u32 area, u32 flags) override
    {
        session_.events->Begin(EVENT_OP_WRITE, 0, false);
        session_.events->End(0);
        return RecordingProt::Write(image, area, flags);
    }

    // Same order as in Write, but here the running call is one that fills the image, for which the
    // rule on other threads is stricter.
    u32 Read(HexBuffer& image, u32 area, u32 flags) override
    {
        session_.events->Begin(EVENT_OP_READ, 0, false);
        session_.events->End(0);
        return RecordingProt::Read(image, area, flags);
    }

private:
    const FlashSession& session_;
};

// Supplies the engines of both sessions. They write to the one log, so an entry does not tell
// which session it came from.
class ReportingEngineFactory : public EngineFactoryOverride {
public:
    ReportingEngineFactory() { SetEngineFactoryOverride(this); }
    ~ReportingEngineFactory() override { SetEngineFactoryOverride(nullptr); }

    AbstractProt* CreateFamilyEngine(ProtEngine engine, const FlashSession& session) override
    {
        return new ReportingProt(log, engine, results, session);
    }
    AbstractTask* CreateGenericConnectTask(u32, u32, u32, u8*) override { return nullptr; }

    std::vector<std::string> log;
    std::map<std::string, u32> results;
};

// What a call made from the callback returned, and the last result it left.
struct Answer {
    // What the call itself returned. It can differ from lastResult, as not every export answers
    // with a result code.
    u32 result;
    u32 lastResult;
    bool operator==(const Answer&) const = default;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages,
// which then show the codes in hex, such as {0xe2000106, 0xe2000106}.
void PrintTo(const Answer& a, std::ostream* out)
{
    *out << std::hex << "{0x" << a.result << ", 0x" << a.lastResult << "}";
}

struct NamedCall {
    std::string name;
    std::function<u32()> call;
};

// Two sessions on recording ports whose engines report, an image that the
// running write holds and a spare one. The callback runs `inside` at the
// first begin report.
class NestedExportCallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the opens, since the callback follows it without a null check.
        current = this;
        session = QVL_Open(PROTOCOL_PYK, TOOL_SERIAL, "/dev/ttyFAKE0", 0, 0, &OnInformation, nullptr);
        other = QVL_Open(PROTOCOL_PYK, TOOL_SERIAL, "/dev/ttyFAKE1", 0, 0, &OnInformation, nullptr);
        ASSERT_NE(session, nullptr);
        ASSERT_NE(other, nullptr);
        image = QVLHex_Create();
        spare = QVLHex_Create();
        ASSERT_EQ(QVLHex_SetData(image, 0x100, 4, held, 0), 0u);
    }
    void TearDown() override
    {
        QVLHex_Delete(spare);
        QVLHex_Delete(image);
        // Null when a test has closed this session from the callback; that test clears the member
        // in the same step.
        if (other != nullptr) QVL_Close(other, 0);
        QVL_Close(session, 0);
        // Comes after the closes, so that a report made while closing still finds the fixture.
        current = nullptr;
    }

    // The library takes a plain function, so the fixture is reached through the static `current`.
    static u32 OnInformation(QVL_FLASHHANDLE*, u32 kind, u32, u32, void*)
    {
        // The exchange empties `inside` before running it. A nested write on the other session
        // reports a begin too, and without this step that report would start the list of calls
        // again, without end.
        if (kind == EVENT_INFO_BEGIN && current->inside) std::exchange(current->inside, nullptr)();
        return 0;
    }

    // Runs the calls from inside the running write (or read) on the session,
    // on its thread or handed to another one that the callback waits for;
    // returns what each answered.
    std::vector<Answer> FromTheCallback(const std::vector<NamedCall>& calls, bool anotherThread = false,
                                        bool reading = false)
    {
        std::vector<Answer> answers;
        const auto run = [&] {
            for (const NamedCall& c : calls) {
                // The last result is fetched on the thread that made the call and straight after
                // it, before the next call can replace it.
                const u32 result = c.call();
                answers.push_back({result, GetResult()});
            }
        };
        // The join keeps the callback, and with it the running call, from ending while the other
        // thread works. It also means that `answers` is touched by one thread at a time.
        inside = [&] { anotherThread ? std::thread(run).join() : run(); };
        // Area 0x10 marks the running write in the log, as "Write 16 0", apart from nested writes,
        // which use area 1.
        EXPECT_EQ(reading ? QVL_Read(session, image, 0x10, 0) : QVL_Write(session, image, 0x10, 0), 0u);
        EXPECT_EQ(GetResult(), 0u) << "the running call's own last result";
        // Catches a callback that did not run: the answers would be empty, and a loop over them
        // would pass without checking anything.
        EXPECT_EQ(answers.size(), calls.size());
        return answers;
    }

    static NestedExportCallsTest* current;
    RecordingComFactory ports;
    ReportingEngineFactory engines;
    std::function<void()> inside;
    QVL_FLASHHANDLE* session = nullptr;
    QVL_FLASHHANDLE* other = nullptr;
    QVL_HEXHANDLE* image = nullptr;
    QVL_HEXHANDLE* spare = nullptr;
    const u8 held[4] = {1, 2, 3, 4};
};

NestedExportCallsTest* NestedExportCallsTest::current = nullptr;

// Every export that takes a session handle, called on the session given.
std::vector<NamedCall> SessionCalls(QVL_FLASHHANDLE* s, QVL_HEXHANDLE* image)
{
    // Static, so that the addresses stay valid after this function returns: the calls run later,
    // from the callback and perhaps on another thread. A [=] capture does not copy statics, so the
    // lambdas use these very objects.
    static u32 word;
    static u8 byte;
    static char text[64];
    static u8 buffer[16];
    static tag_QVL_CommStatus comm;
    static tag_QVL_TargetStatus target;
    static tag_QVL_ClockInfo clock;
    static tag_QVL_BaudrateInfo rate;
    static tag_QVL_MemoryAreaInfo areas[64];
    static const u32 starts[] = {0x100};
    static const u32 ends[] = {0x1FF};
    static const u16 entry[] = {0x0008};
// Makes the name and the call from one token, so the two cannot drift apart. The handles are
// copied into the lambda.
#define SESSION_CALL(name, ...) {#name, [=] { return name(__VA_ARGS__); }}
    // The close is first in the list: were it not refused, the calls after it would run on a
    // closed session.
    return {
        SESSION_CALL(QVL_Close, s, 0),
        SESSION_CALL(QVL_SetFlashConfig, s, 0x51564C01, 1),
        SESSION_CALL(QVL_SetDrvConfig, s, 1, nullptr),
        SESSION_CALL(QVL_GetCommStatus, s, &comm),
        SESSION_CALL(QVL_GetTargetStatus, s, &target),
        SESSION_CALL(QVL_SetPowerSupply, s, 0),
        SESSION_CALL(QVL_SetIO, s, 0, 0),
        SESSION_CALL(QVL_GetIO, s, &word, &word),
        SESSION_CALL(QVL_SetReset, s, 1),
        SESSION_CALL(QVL_GetReset, s, &byte),
        SESSION_CALL(QVL_SetTimeout, s, 100),
        SESSION_CALL(QVL_GetTimeout, s, &word),
        SESSION_CALL(QVL_DrvModeEntry, s, 1, entry),
        SESSION_CALL(QVL_DrvSetBaudrate, s, 9600),
        SESSION_CALL(QVL_DrvSendRecv, s, buffer, 1, buffer, 1),
        SESSION_CALL(QVL_DrvSetWait, s, 0, 0),
        SESSION_CALL(QVL_SetConnectInfo, s, 1, 4, buffer),
        SESSION_CALL(QVL_ConnectEx, s, 0, 0, 0, image),
        SESSION_CALL(QVL_Connect, s, 0, 0, 0),
        SESSION_CALL(QVL_SetupClock, s, 0, 0, 0, 0),
        SESSION_CALL(QVL_GetClockInfo, s, &clock),
        SESSION_CALL(QVL_GetBaudrateInfo, s, &rate, nullptr),
        SESSION_CALL(QVL_SetupBaudrate, s, 115200),
        SESSION_CALL(QVL_GetDeviceString, s, 100, text),
        SESSION_CALL(QVL_GetDeviceInfo, s, 1, &word),
        SESSION_CALL(QVL_GetMemoryInfo, s, areas),
        SESSION_CALL(QVL_SetupExternalLoader, s, nullptr),
        SESSION_CALL(QVL_BootCommand, s, 0, 0),
        SESSION_CALL(QVL_LoadBootImageFile, s, 0, nullptr),
        SESSION_CALL(QVL_LoadParameter, s, "/nonexistent/device.prm"),
        SESSION_CALL(QVL_SaveParameter, s, "/nonexistent/device.prm"),
        SESSION_CALL(QVL_CheckAreaOver, s, image),
        SESSION_CALL(QVL_HasAreaData, s, image, 1),
        SESSION_CALL(QVL_HexChecksum, s, image, 0, 1, 0, &word),
        SESSION_CALL(QVL_BlankCheck, s, 1, 0, &word),
        SESSION_CALL(QVL_Erase, s, 1, 0),
        SESSION_CALL(QVL_Write, s, image, 1, 0),
        SESSION_CALL(QVL_Verify, s, image, 1, 0),
        SESSION_CALL(QVL_Read, s, image, 1, 0),
        SESSION_CALL(QVL_Checksum, s, 0, 1, 0, &word),
        SESSION_CALL(QVL_AutoProcedure, s, 0x10, image, 1, starts, ends, 0, 0),
        SESSION_CALL(QVL_RangeBlankCheck, s, 0x100, 0x1FF, 0, &word),
        SESSION_CALL(QVL_RangeChecksum, s, 0, 0x100, 0x1FF, 0, &word),
        SESSION_CALL(QVL_RangeEraseArray, s, 1, starts, ends, 0),
        SESSION_CALL(QVL_RangeWriteArray, s, image, 1, starts, ends, 0),
        SESSION_CALL(QVL_RangeVerifyArray, s, image, 1, starts, ends, 0),
        SESSION_CALL(QVL_RangeReadArray, s, image, 1, starts, ends, 0),
        SESSION_CALL(QVL_RangeErase, s, 0x100, 0x1FF, 0),
        SESSION_CALL(QVL_RangeWrite, s, image, 0x100, 0x1FF, 0),
        SESSION_CALL(QVL_RangeVerify, s, image, 0x100, 0x1FF, 0),
        SESSION_CALL(QVL_RangeRead, s, image, 0x100, 0x1FF, 0),
        SESSION_CALL(QVL_RangeCopyHex, s, image, image, 1, starts, ends, 0),
        SESSION_CALL(QVL_WriteDeviceOption, s, image, 1, 0),
        SESSION_CALL(QVL_VerifyDeviceOption, s, image, 1, 0),
        SESSION_CALL(QVL_ReadDeviceOption, s, image, 1, 0),
    };
#undef SESSION_CALL
}

// The exports of the list that take a session handle: every QVL_ name but
// the library's own and those without a session.
std::set<std::string> SessionExportsOfTheList()
{
    // Left out by name, so a new export without a session has to be added here, or the comparison
    // will ask for it in SessionCalls.
    const std::set<std::string> withoutSession = {"QVL_GetVersion",       "QVL_GetBuildType",
                                                  "QVL_GetLastError",     "QVL_GetLastErrorString",
                                                  "QVL_GetCommList",      "QVL_ReadProfileString",
                                                  "QVL_GetExternalLoaderInfo", "QVL_Open"};
    std::set<std::string> names;
    // If the list cannot be opened, the loop does not run and the empty set fails the comparison
    // instead of passing.
    std::ifstream list(EXPORTS_LIST);
    for (std::string name; std::getline(list, name);) {
        // The prefix must stand at position 0. QVLHex_ names drop out by themselves, as their
        // fourth character is an H and not an underscore.
        if (name.rfind("QVL_", 0) == 0 && withoutSession.count(name) == 0) names.insert(name);
    }
    return names;
}

TEST_F(NestedExportCallsTest, EveryCallOnTheSessionOfTheRunningCallIsRefusedAndTheRunningCallEndsAsItWould)
{
    const std::vector<NamedCall> calls = SessionCalls(session, image);
    std::set<std::string> names;
    for (const NamedCall& c : calls) names.insert(c.name);
    // Ties the table to the exports list: a session export that is listed but not in SessionCalls
    // fails here, and so does a name in the table that is no longer listed.
    EXPECT_EQ(names, SessionExportsOfTheList());

    // A callback may also hand its calls to another thread and wait for them.
    for (const bool anotherThread : {false, true}) {
        SCOPED_TRACE(anotherThread ? "on another thread" : "on the callback's thread");
        engines.log.clear();
        const std::vector<Answer> answers = FromTheCallback(calls, anotherThread);
        for (size_t i = 0; i < answers.size(); ++i) {
            // The memory-area list answers with a count, 0 on every failure.
            const u32 refused = calls[i].name == "QVL_GetMemoryInfo" ? 0 : INVALID_STATE;
            // For the memory-area list the returned 0 does not say why; the last result shows that
            // it was a refusal.
            EXPECT_EQ(answers[i], (Answer{refused, INVALID_STATE})) << calls[i].name;
        }
        EXPECT_EQ(engines.log, std::vector<std::string>{"Write 16 0"}) << "nothing reached the engine from inside";

        // The session takes calls again once the running one returned, on any thread.
        u32 timeout = 0;
        // Starts at 1, so that the check below passes only if the thread really stored a 0.
        u32 elsewhere = 1;
        // A session left marked as busy, or tied to the thread of the finished call, would refuse
        // this.
        std::thread([&] { elsewhere = QVL_GetTimeout(session, &timeout); }).join();
        EXPECT_EQ(elsewhere, 0u);
        EXPECT_EQ(QVL_GetTimeout(session, &timeout), 0u);
    }
}

TEST_F(NestedExportCallsTest, AnotherSessionTakesCallsFromTheCallbackButMayNotChangeTheHeldImage)
{
    u8 bytes[4] = {};
    // The order matters: the close is last because the calls before it need the other session, and
    // the expected answers are matched by position.
    const std::vector<NamedCall> calls = {
        {"read the held image", [&] { return QVL_Write(other, image, 1, 0); }},
        {"fill the held image", [&] { return QVL_Read(other, image, 1, 0); }},
        {"copy into the held image",
         [&] {
             const u32 start = 0x100, end = 0x103;
             return QVL_RangeCopyHex(other, spare, image, 1, &start, &end, 0);
         }},
        {"fill a spare image", [&] { return QVL_Read(other, spare, 1, 0); }},
        {"verify against the held image", [&] { return QVL_Verify(other, image, 1, 0); }},
        {"close it", [&] { return QVL_Close(std::exchange(other, nullptr), 0); }},
    };
    // Writing from the held image and verifying against it only read it and succeed, while reading
    // or copying into it would change it and is refused. The refusal concerns the image and not
    // the session, as the same read into the spare image goes through.
    EXPECT_EQ(FromTheCallback(calls),
              (std::vector<Answer>{{0, 0}, {INVALID_STATE, INVALID_STATE}, {INVALID_STATE, INVALID_STATE}, {0, 0},
                                   {0, 0}, {0, 0}}));
    EXPECT_EQ(QVLHex_GetData(image, 0x100, 4, bytes, 0), 0u);
    EXPECT_EQ(std::vector<u8>(bytes, bytes + 4), (std::vector<u8>{1, 2, 3, 4}));
}

TEST_F(NestedExportCallsTest, TheImageOfTheRunningCallIsReadFromTheCallbackButNotChangedNorDeleted)
{
    const std::string folder = ::testing::TempDir();
    u8 bytes[4] = {};
    u32 word = 0;
    const u8 key[16] = {};
    // Takes the handle as a parameter, so that the list can run on the held image and later on the
    // spare one. The ends of the list matter below: the first entry changes data, and the last
    // deletes the image, after which the handle is no longer usable.
    const auto changes = [&](QVL_HEXHANDLE* h) {
        return std::vector<NamedCall>{
            {"QVLHex_SetData", [=, &bytes] { return QVLHex_SetData(h, 0x100, 4, bytes, 0x200); }},
            {"QVLHex_FillData", [=] { return QVLHex_FillData(h, 0x100, 4, 0xEE, 0x200); }},
            {"QVLHex_SetOption", [=, &word] { return QVLHex_SetOption(h, 1, 4, &word); }},
            {"QVLHex_SetPassword", [=] { return QVLHex_SetPassword(h, "secret", 0); }},
            {"QVLHex_SetSecureLoaderPassword", [=, &key] { return QVLHex_SetSecureLoaderPassword(h, 16, key, key); }},
            {"QVLHex_LoadFile", [=] { return QVLHex_LoadFile(h, "/nonexistent.hex", 0); }},
            {"QVLHex_LoadFileOffset", [=] { return QVLHex_LoadFileOffset(h, "/nonexistent.hex", 0, 0); }},
            {"QVLHex_LoadFileFromMemory", [=, &key] { return QVLHex_LoadFileFromMemory(h, key, 16, 0); }},
            {"QVLHex_LoadBinary", [=] { return QVLHex_LoadBinary(h, 0, "/nonexistent.bin", 0); }},
            {"QVLHex_LoadKey", [=] { return QVLHex_LoadKey(h, 1, "/nonexistent.key", 0); }},
            {"QVLHex_LoadUserKey", [=] { return QVLHex_LoadUserKey(h, 0, "/nonexistent.key", 0); }},
            {"QVLHex_Delete",
             [=] {
                 // The outcome of the delete is taken from the last result and handed back as if
                 // it were its return value.
                 QVLHex_Delete(h);
                 return GetResult();
             }},
        };
    };
    const std::vector<NamedCall> reads = {
        {"QVLHex_GetData", [&] { return QVLHex_GetData(image, 0x100, 4, bytes, 0); }},
        {"QVLHex_GetOption", [&] { return QVLHex_GetOption(image, 1, 0, &word); }},
        {"QVLHex_GetOptionSize", [&] { return QVLHex_GetOptionSize(image, 1); }},
        {"QVLHex_IsBlank", [&] { return QVLHex_IsBlank(image, 0x100, 0x103, 0); }},
        {"QVLHex_IsROMMode", [&] { return QVLHex_IsROMMode(image); }},
        {"QVLHex_FindDataBlock", [&] { return QVLHex_FindDataBlock(image, 0, 0xFFF, &word, &word, 1); }},
        {"QVLHex_GetChecksum", [&] { return QVLHex_GetChecksum(image, 0, 0x100, 0x103, 0, &word); }},
        {"QVLHex_SaveFile", [&] { return QVLHex_SaveFile(image, (folder + "nested.hex").c_str(), 0, 0x200); }},
        {"QVLHex_SaveBinary",
         [&] { return QVLHex_SaveBinary(image, (folder + "nested.bin").c_str(), 0x100, 4, 0x200); }},
    };

    const std::vector<NamedCall> refused = changes(image);
    std::vector<Answer> answers = FromTheCallback(refused);
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i], (Answer{INVALID_STATE, INVALID_STATE})) << refused[i].name;
    }
    answers = FromTheCallback(reads);
    // Tests only that the last result is not the refusal, since a query may fail for a reason of
    // its own or return a value that is no result code.
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_NE(answers[i].lastResult, INVALID_STATE) << reads[i].name;
    // The buffer began as zeros and was filled by QVLHex_GetData in the callback, so this shows
    // both that the read worked and that the refused changes left the image alone.
    EXPECT_EQ(std::vector<u8>(bytes, bytes + 4), (std::vector<u8>{1, 2, 3, 4}));

    // What the running call does not hold may change.
    const std::vector<NamedCall> spareChanges = changes(spare);
    // Just the two ends of the list, QVLHex_SetData and QVLHex_Delete; both succeed while the
    // write holds the other image.
    answers = FromTheCallback({spareChanges.front(), spareChanges.back()});
    EXPECT_EQ(answers, (std::vector<Answer>{{0, 0}, {0, 0}}));
    // The nested delete has already released it, so TearDown must not get the old handle.
    spare = nullptr;
}

// On another thread the image that a running call reads may be read, and
// neither changed nor deleted; the one that a running read fills, not even
// read, as its bytes change meanwhile.
TEST_F(NestedExportCallsTest, AnotherThreadReadsAnImageThatARunningCallReadsButNotOneThatItFills)
{
    u8 bytes[4] = {};
    // The same four calls run first under a running write and then under a running read, so the
    // difference in the answers comes from the kind of the running call.
    const std::vector<NamedCall> calls = {
        {"QVLHex_GetData", [&] { return QVLHex_GetData(image, 0x100, 4, bytes, 0); }},
        {"a write from it on another session", [&] { return QVL_Write(other, image, 1, 0); }},
        {"QVLHex_FillData", [&] { return QVLHex_FillData(image, 0x100, 4, 0xEE, 0x200); }},
        {"QVLHex_Delete",
         [&] {
             QVLHex_Delete(image);
             return GetResult();
         }},
    };
    // The running write only reads the image, so reading it here, directly or through a write on
    // the other session, succeeds, while filling and deleting are refused.
    EXPECT_EQ(FromTheCallback(calls, true),
              (std::vector<Answer>{{0, 0}, {0, 0}, {INVALID_STATE, INVALID_STATE}, {INVALID_STATE, INVALID_STATE}}));
    EXPECT_EQ(std::vector<u8>(bytes, bytes + 4), (std::vector<u8>{1, 2, 3, 4}));

    // A marker: a nested QVLHex_GetData that got through would overwrite it with the image's first
    // byte.
    bytes[0] = 0;
    // Now a read is filling the image, so even the two calls that only read it are refused.
    const std::vector<Answer> answers = FromTheCallback(calls, true, true);
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i], (Answer{INVALID_STATE, INVALID_STATE})) << calls[i].name;
    }
    EXPECT_EQ(bytes[0], 0);
    // On the read's own thread its callback still reads it.
    EXPECT_EQ(FromTheCallback({calls.front()}, false, true), (std::vector<Answer>{{0, 0}}));
    // The hold on the image ends with the running call, so a plain read succeeds again.
    EXPECT_EQ(QVLHex_GetData(image, 0x100, 4, bytes, 0), 0u);
}

}  // namespace
