#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <set>

#include "RecordFolder.h"
#include "recorder/FacilityCode.h"
#include "recorder/RecordErrors.h"
#include "recorder/RecordFormat.h"
#include "recorder/RecordReader.h"
#include "recorder/RecordWriter.h"
#include "fakes/WholeFileScenarios.h"
#include "sim/emu/SampleStream.h"
#include "wholefile/Seam.h"
#include "wholefile/TemporaryName.h"

using namespace recorder;
using emusim::SampleStream;
using emusim::StreamFrame;

namespace {

class RecordWriting : public RecordFolder {
protected:
    void SetUp() override
    {
        RecordFolder::SetUp();
        KtwQynClkCalib() = {};
    }

    uint32_t Record(const std::vector<std::vector<uint8_t>>& pieces, const char* name = "r.rec")
    {
        return RecordStream(Path(name), [&](const auto& add) {
            for (const auto& piece : pieces) {
                add(piece.data(), piece.size());
            }
            return ktw::kOk;
        });
    }

    // How many frames of a type the finished file holds, counted by a query.
    uint32_t Count(uint32_t type, const char* name = "r.rec")
    {
        RecordReader reader;
        EXPECT_TRUE(reader.Load(Path(name)));
        uint32_t total = 0;
        ScanOutput out;
        out.total = &total;
        reader.Scan(type, KeyKind::Number, 0, UINT64_MAX, out);
        return total;
    }
};

StreamFrame Can(uint64_t clock, bool high = true)
{
    return {2, clock, high, true, 4, 0x1234, emusim::FourDataWords(uint32_t(clock))};
}

}  // namespace

TEST_F(RecordWriting, FramesMakeTheHeaderAndOneBlock)
{
    KtwQynClkCalib()[2] = -10;
    const SampleStream s = SampleStream().Add(Can(1000)).Add(Can(2000, false)).Add(Can(0x123456789A));
    ASSERT_EQ(Record({s.bytes}), 0u);
    const auto b = Bytes(Path("r.rec"));
    ASSERT_EQ(b.size(), kBlock0 + kBlockSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 8), std::string("LPRUPDE\0", 8));
    EXPECT_EQ(Le(b, 8, 4), 1u);
    EXPECT_NE(Le(b, 12, 8), 0u);  // finished at a time after 1970
    EXPECT_EQ(Le(b, 36, 8), 0u);
    EXPECT_EQ(Le(b, 44, 8), 0u);
    EXPECT_EQ(Le(b, kLastBlk, 8), 0u);
    EXPECT_EQ(Le(b, kLastClk + 2 * 8, 8), 0x123456789Au);
    EXPECT_EQ(Le(b, kLastCnt + 2 * 8, 8), 2u);
    EXPECT_EQ(Le(b, kClkCalib + 2 * 8, 8), uint64_t(-10));
    // The block: 7 + 6 + 7 words of data, type 2's first clock and number.
    EXPECT_EQ(Le(b, kBlock0, 4), 20u);
    EXPECT_EQ(Le(b, kBlock0 + 4 + 2 * 8, 8), 1000u);
    EXPECT_EQ(Le(b, kBlock0 + 132 + 2 * 8, 8), 0u);
    EXPECT_EQ(b[kBlock0 + 260 + 2], 1);
    EXPECT_EQ(b[kBlock0 + 260 + 3], 0);
    EXPECT_EQ(Le(b, kBlock0 + 276 + 2 * 4, 4), 0x12340000u | (1000 & 0xFF) << 8 | 0x20 | 4 << 1);
    EXPECT_EQ(Le(b, kBlock0 + 276 + 3 * 4, 4), 2000u);
    EXPECT_EQ(Files(), std::set<std::string>{"r.rec"}) << "no temporary file left";
}

TEST_F(RecordWriting, StreamEdgesAndWhatTheyLeave)
{
    struct Case {
        const char* name;
        SampleStream stream;
        uint32_t code;
        uint32_t frames;  // of type 2 in the finished file
    };
    const Case cases[] = {
        {"a cut frame at the start is skipped", SampleStream().Word(0x10).Word(0x20).Add(Can(5)), 0, 1},
        {"frames before the first high clock word are dropped",
         SampleStream().Add(Can(4, false)).Add(Can(5)).Add(Can(6, false)), 0, 2},
        {"a word without start bit once a type has its clock",
         SampleStream().Add(Can(5)).Word(0x20), ktw::kErrFrameStartBit, 1},
        {"the same clock twice", SampleStream().Add(Can(5)).Add(Can(5, false)), ktw::kErrClockOverflow, 1},
        // No frame could be found at the clock that stands for "none".
        {"a first frame at clock 0", SampleStream().Add(Can(0)).Add(Can(7, false)), ktw::kErrClockOverflow, 0},
        {"a type-0 frame is stored, then ends the stream",
         SampleStream().Add(Can(5)).Add({0, 9, true, false, 1, 0, {}}).Add(Can(9, false)), ktw::kErrSramOverflow,
         1},
        {"a FIFO overflow mark is stored, then ends the stream",
         SampleStream().Add({2, 5, true, false, 7, 0, {}}).Add(Can(9, false)), ktw::kErrSfifoOverflow, 1},
        {"a frame of another type inside a frame", SampleStream().Add(Can(5)).Word(0x121).Word(0x32),
         ktw::kErrFrameType, 1},
        {"size code 6", SampleStream().Add(Can(5)).Word(0x2D), ktw::kErrFrameSize, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Record({c.stream.bytes}), c.code) << c.name;
        EXPECT_EQ(Count(2), c.frames) << c.name;
    }
}

TEST_F(RecordWriting, EmptySources)
{
    ASSERT_EQ(Record({}), 0u);
    EXPECT_EQ(Bytes(Path("r.rec")).size(), kBlock0);
    ASSERT_EQ(Record({{}}), 0u);
    EXPECT_EQ(Bytes(Path("r.rec")).size(), kBlock0 + kBlockSize);
    EXPECT_EQ(Count(2), 0u);
}

TEST_F(RecordWriting, AFrameThatWouldFillTheBlockStartsTheNext)
{
    // 2 + 2 x 131,034 = 262,070 words, then a frame of 5 words.
    SampleStream s;
    s.Add({6, 1, true, false, 1, 0, {}});
    for (uint64_t k = 1; k <= 131034; ++k) {
        s.Add({6, k << 8, false, true, 1, 0, {}});
    }
    s.Add({6, (uint64_t(131034) << 8) + 1, false, false, 4, 0, {2, 4, 6, 8}});
    ASSERT_EQ(Record({s.bytes}), 0u);
    const auto b = Bytes(Path("r.rec"));
    ASSERT_EQ(b.size(), kBlock0 + 2 * kBlockSize);
    EXPECT_EQ(Le(b, kLastBlk, 8), 1u);
    EXPECT_EQ(Le(b, kBlock0, 4), 262070u);
    const size_t second = kBlock0 + kBlockSize;
    EXPECT_EQ(Le(b, second, 4), 5u);
    EXPECT_EQ(Le(b, second + 4 + 6 * 8, 8), (uint64_t(131034) << 8) + 1);
    EXPECT_EQ(Le(b, second + 132 + 6 * 8, 8), 131035u);
    EXPECT_EQ(Count(6), 131036u);
}

// The record is written under a name that no file holds, and only then
// moved over its target: files of other names are never opened or taken,
// whatever they are called, and another's file put at the temporary's name
// stays theirs.
TEST_F(RecordWriting, TheTemporaryFileTakesANameNoFileHolds)
{
    const auto save = [&](const std::string& target) {
        return RecordStream(target, [&](const auto& add) {
                   const SampleStream s = SampleStream().Add(Can(5));
                   add(s.bytes.data(), s.bytes.size());
                   return ktw::kOk;
               }) == ktw::kOk;
    };
    test::ExpectGuessableNamesInNoWay(dir / "guessable", "r.rec", save);
    test::ExpectATemporarysNameLeftToWhoeverTakesIt(dir / "taken", "r.rec", save);

    // A new record gets the permissions of a file that "wb" creates.
    Put(Path("wb"), {});
    ASSERT_EQ(Record({SampleStream().Add(Can(5)).bytes}, "new.rec"), 0u);
    EXPECT_EQ(std::filesystem::status(Path("new.rec")).permissions(),
              std::filesystem::status(Path("wb")).permissions());
}

// Nothing is converted for a record that could not be put in place, and a
// save that fails leaves every file as it was and no temporary file.
TEST_F(RecordWriting, AFailedSaveLeavesEveryFileAsItWas)
{
    std::filesystem::create_directory(Path("r.rec"));
    bool asked = false;
    EXPECT_EQ(RecordStream(Path("r.rec"),
                           [&](const auto&) {
                               asked = true;
                               return ktw::kOk;
                           }),
              ktw::kErrFileOpen);
    EXPECT_FALSE(asked) << "a folder of the record's name is refused before anything is converted";
    EXPECT_TRUE(std::filesystem::is_directory(Path("r.rec")));
    EXPECT_EQ(Files(), std::set<std::string>{"r.rec"});
    std::filesystem::remove(Path("r.rec"));

    // Every name drawn for the temporary taken: the old record stays, and
    // so does the file that holds them.
    Put(Path("r.rec"), {1, 2, 3});
    wholefile::SetNameBits([]() -> uint64_t { return 7; });
    Put(Path(wholefile::TemporaryName(std::string("r.rec"), 7).c_str()), {7});
    EXPECT_EQ(Record({SampleStream().Add(Can(5)).bytes}), ktw::kErrFileOpen);
    wholefile::SetNameBits(nullptr);
    EXPECT_EQ(Bytes(Path("r.rec")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Bytes(Path(wholefile::TemporaryName(std::string("r.rec"), 7).c_str())), std::vector<uint8_t>{7});
    EXPECT_EQ(Files().size(), 2u);

    EXPECT_EQ(RecordStream("", [](const auto&) { return ktw::kOk; }), ktw::kErrFileOpen);
}

// Running out of memory ends the conversion unfinished: the target stays
// as it was, and the temporary file goes.
TEST_F(RecordWriting, RunningOutOfMemoryLeavesNoTemporaryFile)
{
    Put(Path("r.rec"), {1, 2, 3});
    EXPECT_THROW(RecordStream(Path("r.rec"),
                              [](const auto& add) -> uint32_t {
                                  const SampleStream s = SampleStream().Add(Can(5));
                                  add(s.bytes.data(), s.bytes.size());
                                  throw std::bad_alloc();
                              }),
                 std::bad_alloc);
    EXPECT_EQ(Bytes(Path("r.rec")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Files(), std::set<std::string>{"r.rec"});
}

// How the conversion's loop ends decides what becomes of the target: a
// record that could not be written (a failed block write) is abandoned and
// the older record stays; a frame or a source that ends the stream leaves a
// finished record of the frames before it.
TEST_F(RecordWriting, AFileErrorAbandonsTheRecordAndOtherErrorsFinishIt)
{
    const std::vector<uint8_t> older = {1, 2, 3};
    const SampleStream two = SampleStream().Add(Can(5)).Add(Can(6));
    struct Case {
        const char* name;
        std::function<uint32_t()> end;  // after the frames are added
        uint32_t code;
        bool finished;
    };
    const Case cases[] = {
        {"a block that cannot be written", []() -> uint32_t { KTW_RAISE(qyn_fwrite_err); }, 0x40527, false},
        {"a block that cannot be positioned", []() -> uint32_t { KTW_RAISE(qyn_fseek_err); }, 0x40525, false},
        {"a frame out of order", []() -> uint32_t { KTW_RAISE(clk_ovf_err); }, 0x40532, true},
        {"the sample memory unread", [] { return uint32_t(0x7F000003); }, 0x7F000003, true},
    };
    for (const Case& c : cases) {
        Put(Path("r.rec"), older);
        const uint32_t code = RecordStream(Path("r.rec"), [&](const auto& add) {
            add(two.bytes.data(), two.bytes.size());
            return c.end();
        });
        EXPECT_EQ(code, c.code) << c.name;
        if (c.finished) {
            EXPECT_EQ(Count(2), 2u) << c.name;
        } else {
            EXPECT_EQ(Bytes(Path("r.rec")), older) << c.name;
        }
        EXPECT_EQ(Files(), std::set<std::string>{"r.rec"}) << c.name << ": no temporary file left";
    }
}

#ifdef _WIN32
// A record written again keeps its file's security descriptor and
// attributes; another program's open of the file without share-delete
// refuses the save cleanly; names once given to temporaries and another's
// file at the temporary's name stand in no save's way and stay theirs; a
// folder link re-pointed during a save changes nothing in the folder it
// then leads to.
TEST_F(RecordWriting, ARecordWrittenAgainIsReplacedInOneStepOnItsFolder)
{
    const SampleStream s = SampleStream().Add(Can(5));
    const auto save = [&](const std::string& target) {
        return RecordStream(target, [&](const auto& add) {
                   add(s.bytes.data(), s.bytes.size());
                   return ktw::kOk;
               }) == ktw::kOk;
    };
    const auto saved = [&](const std::string& target, const std::string& real) {
        return save(target) && Bytes(real).size() == kBlock0 + kBlockSize;
    };
    test::ExpectSavesReplaceInOneStepOnTheirFolder(dir, "r.rec", save, saved);
}
#else
// Another user re-points a folder link on the record's path while it is
// saved: right after the look at the target, or once the temporary is
// complete. The record still replaces the file that was looked at, in the
// folder the save began in, and takes nothing from another file; the other
// folder keeps its device or file and a file named like the temporary, and
// no temporary is left anywhere.
TEST_F(RecordWriting, ARepointedFolderLinkLeavesTheRecordWhereTheSaveBegan)
{
    const SampleStream s = SampleStream().Add(Can(5));
    const auto save = [&](const std::string& target, const std::string& real) {
        const uint32_t code = RecordStream(target, [&](const auto& add) {
            add(s.bytes.data(), s.bytes.size());
            return ktw::kOk;
        });
        return code == ktw::kOk && Bytes(real).size() == kBlock0 + kBlockSize;
    };
    EXPECT_GT(test::ExpectRepointedFoldersUnharmed(dir, "x.rec", save), 0);
}

// A record that replaces a file gets no list from its folder's default:
// the one its mode gives, as the file written in place would have kept.
TEST_F(RecordWriting, AReplacedRecordTakesNoListFromItsFolder)
{
    const test::DefaultListFolder shared(dir / "shared", "r.rec");
    if (!shared.Ready()) {
        GTEST_SKIP() << "the file system takes no access lists";
    }
    ASSERT_EQ(Record({SampleStream().Add(Can(5)).bytes}, "shared/r.rec"), 0u);
    EXPECT_EQ(test::AccessList(shared.Target()), test::DefaultListFolder::kKept);
    EXPECT_EQ(Count(2, "shared/r.rec"), 1u);
}

// A record under another process's read lease is saved, and the lease
// stays: the target is never opened for writing.
TEST_F(RecordWriting, ARecordUnderAReadLeaseIsSavedWithoutBreakingIt)
{
    Put(Path("r.rec"), {1, 2, 3});
    test::LeaseHolder lease(Path("r.rec"));
    if (!lease.Held()) {
        GTEST_SKIP() << "no read lease can be taken here (the file system or the kernel refuses it)";
    }
    ASSERT_EQ(Record({SampleStream().Add(Can(5)).bytes}), 0u);
    EXPECT_EQ(Count(2), 1u);
    EXPECT_FALSE(lease.Broken());
}
#endif
