/*
 * Builds secure-factory files in memory and checks which frames the encrypted-write tasks make of
 * them. File and Record lay out the bytes, Load puts them into a HexBuffer, the task runs against
 * the fake device, and Sent returns the payloads that arrived. For version 2 the header part goes
 * out first, in three frames or four when there is optional data, and then one frame per record.
 * The same template serves two fixtures, since the accepted versions depend on the protocol code
 * for one task but not for the other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TzFixture.h"
#include "api/core/ApiConstants.h"
#include "api/core/ResultCodes.h"
#include "families/trustzone/Task_EncryptedWrite_TZ.h"
#include "image/HexBuffer.h"

namespace {

using Bytes = std::vector<u8>;

// Command codes used to pick frames out of what the fake device received.
constexpr u8 ENCRYPTED_WRITE = 0x1A;
constexpr u8 ABORT = 0xFF;

// Appends the value high byte first, the order of the numbers in the file.
void Put32(Bytes& b, u32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<u8>(v >> shift));
}

// One record of the stream: type, 24-bit word count, the words.
Bytes Record(u8 type, u32 words, u8 fill)
{
    // The count is in words of four bytes: 260 words give the bytes 00 01 04 and 1040 bytes of
    // fill.
    Bytes r = {type, static_cast<u8>(words >> 16), static_cast<u8>(words >> 8), static_cast<u8>(words)};
    r.insert(r.end(), 4 * words, fill);
    return r;
}

// A secure-factory file: its header part in the layout of the version, then
// the stream size and the records.
Bytes File(u32 version, const Bytes& records, const Bytes& optional = {})
{
    Bytes f = {'s', 'f', 'p', 'r'};
    Put32(f, version);
    if (version == 0x10000) {
        // resize counts the eight bytes of magic and version already there, so 260 bytes of fill
        // are added.
        f.resize(268, 0x11);
    } else {
        // Leaves 84 bytes of 0x11 after magic and version. Each part has its own fill value, so
        // that a test can tell from a payload which part it came from.
        f.resize(92, 0x11);
        f.insert(f.end(), 60, 0x22);
        // The size is written even when it is zero; only the bytes after it are optional.
        Put32(f, static_cast<u32>(optional.size()));
        f.insert(f.end(), optional.begin(), optional.end());
        f.insert(f.end(), 28, 0x33);
    }
    Put32(f, static_cast<u32>(records.size()));
    f.insert(f.end(), records.begin(), records.end());
    return f;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

template <class Fixture>
class EncryptedWriteTest : public Fixture {
protected:
    // A failed ASSERT_EQ returns from Load only, and the test body goes on after it.
    void Load(const Bytes& file) { ASSERT_EQ(image.LoadFileFromMemory(file.data(), static_cast<u32>(file.size()), 0), 0u); }
    // Payloads of the encrypted-write frames the device received.
    std::vector<Bytes> Sent() const
    {
        std::vector<Bytes> out;
        // The base class depends on the template parameter, so FramesOf is found only through
        // this.
        for (const auto& f : this->FramesOf(ENCRYPTED_WRITE)) out.push_back(f.payload);
        return out;
    }

    HexBuffer image;
};

using EncryptedWriteA = EncryptedWriteTest<TzFixture>;
using EncryptedWriteP = EncryptedWriteTest<TzFixtureP>;

TEST_F(EncryptedWriteA, HeaderPartThenOneFramePerRecord)
{
    info.protocolCode = 44;
    const Bytes optional(8, 0x44);
    Load(File(0x20000, Concat({Record(0, 2, 0xA1), Record(0, 0, 0), Record(0, 260, 0xA3)}), optional));
    ASSERT_EQ(Task_EncryptedWrite_LYXTZ(image).Run(Session()), 0u) << std::hex << GetResult();
    const std::vector<Bytes> sent = Sent();
    // Header record, its three following parts, then the three records.
    ASSERT_EQ(sent.size(), 1u + 3u + 3u);
    EXPECT_EQ(sent[0], Bytes(84, 0x11));  // the header record after its magic and version
    EXPECT_EQ(sent[1], Bytes(60, 0x22));
    EXPECT_EQ(sent[2], optional);
    EXPECT_EQ(sent[3], Bytes(28, 0x33));
    EXPECT_EQ(sent[4], Bytes(8, 0xA1));
    EXPECT_TRUE(sent[5].empty());  // a record of no words still sends its frame
    // More than 1024 bytes and still a single frame: a record is not split.
    EXPECT_EQ(sent[6], Bytes(1040, 0xA3));
    const auto begins = recorder.OfKind(EVENT_INFO_BEGIN);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].a, u32{EVENT_OP_WRITE});
}

TEST_F(EncryptedWriteA, SmallestVersion2DataSendsTheHeaderPartOnly)
{
    info.protocolCode = 45;
    Load(File(0x20000, {}));
    // The least a version 2 file can hold: 92 + 60 + 4 + 28 bytes and four for a stream size of
    // zero.
    ASSERT_EQ(image.GetSecureFactoryData().size(), 188u);
    ASSERT_EQ(Task_EncryptedWrite_LYXTZ(image).Run(Session()), 0u);
    // Empty optional data sends no frame, unlike an empty record, so 84, 60 and 28 bytes remain.
    EXPECT_EQ(Sent().size(), 3u);
}

TEST_F(EncryptedWriteA, Refusals)
{
    const struct {
        const char* name;
        u32 code;
        Bytes file;
        u32 result;
        // A wrong version is found before anything is sent. The bad record type is found only when
        // its turn comes, after three header frames and the first record, which makes 4.
        size_t framesSent;
    } cases[] = {
        {"version 1 on code 44", 44, File(0x10000, Record(0, 1, 1)), qvlerr::FILE_TYPE_NOT_SUPPORTED, 0},
        {"version 2 on code 42", 42, File(0x20000, Record(0, 1, 1)), qvlerr::FILE_TYPE_NOT_SUPPORTED, 0},
        {"a record of type 1", 44, File(0x20000, Concat({Record(0, 1, 1), Record(1, 1, 1)})), qvlerr::FILE_CORRUPTED,
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.received.clear();
        info.protocolCode = c.code;
        HexBuffer loaded;
        ASSERT_EQ(loaded.LoadFileFromMemory(c.file.data(), static_cast<u32>(c.file.size()), 0), 0u);
        EXPECT_EQ(Task_EncryptedWrite_LYXTZ(loaded).Run(Session()), c.result);
        EXPECT_EQ(GetResult(), c.result);
        EXPECT_EQ(Sent().size(), c.framesSent);
    }
    // A buffer with no file loaded gives FATAL and not a file error.
    HexBuffer none;
    EXPECT_EQ(Task_EncryptedWrite_LYXTZ(none).Run(Session()), qvlerr::FATAL);
}

TEST_F(EncryptedWriteA, CancelDuringTheThirdRecordAbortsAfterIt)
{
    info.protocolCode = 44;
    Load(File(0x20000, Concat({Record(0, 1, 1), Record(0, 1, 2), Record(0, 1, 3), Record(0, 1, 4)})));
    u32 reports = 0;
    // Answering 1 to a progress report asks for the cancel; the third report belongs to the third
    // record.
    recorder.informationReply = [&](const CallbackRecorder::Information& i) {
        return i.kind == EVENT_INFO_PROGRESS && ++reports == 3 ? 1u : 0u;
    };
    EXPECT_EQ(Task_EncryptedWrite_LYXTZ(image).Run(Session()), qvlerr::CANCELED);
    // The record under way is completed and the fourth is not begun; a single abort frame follows.
    EXPECT_EQ(Sent().size(), 3u + 3u);
    EXPECT_EQ(FramesOf(ABORT).size(), 1u);
    EXPECT_EQ(device.aborts, 1u);
}

TEST_F(EncryptedWriteP, ProtectZoneTakesVersion2WhateverTheCode)
{
    // A code outside those used for the other task, to show that this one does not look at it.
    info.protocolCode = 7;
    Load(File(0x20000, Record(0, 1, 1)));
    EXPECT_EQ(Task_EncryptedWrite_ORVPZ(image).Run(Session()), 0u);
    EXPECT_EQ(Sent().size(), 4u);
}

}  // namespace
