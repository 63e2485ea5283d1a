#pragma once

#include "api/core/Result.h"
#include "fakes/FakeLink.h"
#include "fuzz/common/FuzzSupport.h"

namespace fuzz {

// The in-memory link with the fuzz input as the device's side: every read
// takes its bytes from the stream and times out once the stream cannot serve
// it. Until a stream is given, the link's device model (a simulator that
// brings the session to where the fuzzed part starts) answers.
class AnswerLink : public FakeLink {
public:
    using FakeLink::FakeLink;

    void AnswerFrom(ByteStream* answers) { answers_ = answers; }

    u32 SendRecv(const u8* send, u32 sendLength, u8* recv, u32 recvLength) override
    {
        if (answers_ == nullptr) return FakeLink::SendRecv(send, sendLength, recv, recvLength);
        SetResult(0);
        if (recvLength == 0) return 0;
        if (!answers_->Take(recv, recvLength)) return SetResult(qvlerr::TIMEOUT);
        return 0;
    }

private:
    ByteStream* answers_ = nullptr;
};

}  // namespace fuzz
