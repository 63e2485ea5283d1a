/*
 * Static handlers find the live recorder through one shared pointer, store a copy of their
 * arguments and return the reply the test has prepared. They use that pointer unchecked, so the
 * recorder must outlive every session that may still call back.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/core/QVL.h"
#include "api/core/Types.h"

// Records what a session sends to its caller's three callbacks. The callbacks
// are plain C functions, so one recorder at a time is the current one.
class CallbackRecorder {
public:
    struct Information {
        QVL_FLASHHANDLE* handle;
        u32 kind;
        u32 a;
        u32 b;
        // Tells a null record from one of a kind whose content is not kept; words and text are
        // empty in both cases.
        bool hasRecord;
        std::vector<u32> words;  // begin: task record; progress: address; notice: notice record
        std::string text;        // message
    };
    struct Query {
        QVL_FLASHHANDLE* handle;
        u32 kind;
        u32 a;
        u32 length;
        u32 b;
        std::vector<u8> data;
    };
    struct Log {
        QVL_FLASHHANDLE* handle;
        u32 direction;
        std::vector<u8> bytes;
    };

    // A second recorder takes over from the first, and destroying either one leaves no current
    // recorder at all.
    CallbackRecorder() { Current() = this; }
    ~CallbackRecorder() { Current() = nullptr; }
    CallbackRecorder(const CallbackRecorder&) = delete;
    CallbackRecorder& operator=(const CallbackRecorder&) = delete;

    static u32 OnInformation(QVL_FLASHHANDLE* handle, u32 kind, u32 a, u32 b, void* record)
    {
        CallbackRecorder& r = *Current();
        Information entry{handle, kind, a, b, record != nullptr, {}, {}};
        if (record != nullptr) {
            // The kind decides how many words are read from the record: two for 0, one for 2, five
            // for 3. Other kinds copy none, since their record may not hold words.
            const u32 count = kind == 0 ? 2 : kind == 2 ? 1 : kind == 3 ? 5 : 0;
            entry.words.resize(count);
            if (count != 0) std::memcpy(entry.words.data(), record, count * sizeof(u32));
            if (kind == 5) entry.text = static_cast<const char*>(record);
        }
        // Stored before the reply function runs, so that function already finds this entry in the
        // list.
        r.information.push_back(entry);
        return r.informationReply ? r.informationReply(entry) : 0;
    }

    static u32 OnQuery(QVL_FLASHHANDLE* handle, u32 kind, u32 a, u32 length, void* buffer, u32 b, void* data)
    {
        CallbackRecorder& r = *Current();
        Query entry{handle, kind, a, length, b, {}};
        // The length of data is b, whereas length is the room in the buffer for the answer.
        if (data != nullptr) {
            const u8* bytes = static_cast<const u8*>(data);
            entry.data.assign(bytes, bytes + b);
        }
        r.queries.push_back(entry);
        // Copies no more than the caller's room: an answer of 8 bytes to a request for 4 is cut to
        // 4, and a shorter answer leaves the rest of the buffer as it was.
        if (r.queryAnswer) std::memcpy(buffer, r.queryAnswer->data(), std::min<size_t>(length, r.queryAnswer->size()));
        return r.queryReply;
    }

    static void OnDriverLog(QVL_FLASHHANDLE* handle, u32 direction, u32 length, const u8* bytes)
    {
        Current()->logs.push_back(Log{handle, direction, std::vector<u8>(bytes, bytes + length)});
    }

    // The information records of one kind, in order.
    std::vector<Information> OfKind(u32 kind) const
    {
        std::vector<Information> found;
        for (const auto& i : information)
            if (i.kind == kind) found.push_back(i);
        return found;
    }

    std::vector<Information> information;
    std::vector<Query> queries;
    std::vector<Log> logs;
    std::function<u32(const Information&)> informationReply;
    std::optional<std::vector<u8>> queryAnswer;
    u32 queryReply = 0;

private:
    static CallbackRecorder*& Current()
    {
        // A static inside a function lets the header hold the shared pointer without a separate
        // definition.
        static CallbackRecorder* current = nullptr;
        return current;
    }
};
