#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "emulib/recorder/ktw_exports/FacilityFixture.h"
#ifndef _WIN32
#include "fakes/AccessLists.h"
#include "fakes/FileSizeLimit.h"
#endif
#include "link/ProtCommon.h"
#include "recorder/RecordFio.h"
#include "recorder/RecordFormat.h"
#include "sim/emu/SampleStream.h"

namespace {

using emusim::SampleStream;

std::vector<uint8_t> Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Type-2 samples with clocks 1000, 2000, ... as the sample memory holds them.
SampleStream CanSamples(uint32_t count, uint64_t firstClock = 1000)
{
    SampleStream s;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t clock = firstClock + 1000 * i;
        s.Add({2, clock, i == 0, true, 4, 0x100 + i, emusim::FourDataWords(uint32_t(clock))});
    }
    return s;
}

// The longest last name component this platform's file calls take in
// folder: 255 bytes, on Windows what a whole path of 259 characters leaves.
std::string LongestComponent(const std::string& folder, char letter)
{
#ifdef _WIN32
    return std::string(recorder::kMaxPathLength - folder.size(), letter);
#else
    (void)folder;
    return std::string(255, letter);
#endif
}

class Sampling : public FacilitySession {
protected:
    void SetUp() override
    {
        FacilitySession::SetUp();
        // Named by the test and the process, so that two build folders'
        // suites running at once never share a folder.
        dir = std::filesystem::temp_directory_path() /
              (std::string("tessaro-sampling-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               "-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        recorder::KtwQynClkCalib() = {};
        ASSERT_EQ(KTWQYN_SetQynSwitch(1), 0u);
    }
    void TearDown() override
    {
        KTWQYN_UnLoadSample();
        std::filesystem::remove_all(dir);
        FacilitySession::TearDown();
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    // The names the folder holds.
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // The emulator's sample memory holds these bytes.
    void SampleMemory(const std::vector<uint8_t>& bytes)
    {
        facility.inData = bytes;
        facility.SetReg(0x0700120C, uint32_t(bytes.size() / 2));
    }

    uint32_t Samples(uint32_t source, uint32_t mode, uint64_t from, uint64_t to, std::vector<uint8_t>& buffer,
                     uint32_t* total = nullptr, uint64_t* next = nullptr)
    {
        uint32_t written = 0;
        EXPECT_EQ(KTWQYN_GetSample(source, mode, from, to, buffer.data(), uint32_t(buffer.size()), &written, total,
                                   next),
                  0u);
        return written;
    }

    std::filesystem::path dir;
};

}  // namespace

TEST_F(Sampling, SavedSampleMemoryAndTheSameRawStreamGiveOneFile)
{
    const SampleStream s = CanSamples(3);
    SampleMemory(s.bytes);
    ASSERT_EQ(KTWQYN_SetSaveFileName(Path("saved.rec").c_str()), 0u);
    ASSERT_EQ(KTWQYN_SaveFile(), 0u);
    EXPECT_EQ(facility.controls, (std::vector<std::pair<uint8_t, uint8_t>>{{0, 1}}));
    EXPECT_EQ(facility.Reg(0x07001180) & 1, 1u);
    EXPECT_EQ(facility.Reg(0x07001100) & 1, 1u);

    Put(Path("stream.raw"), s.bytes);
    ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), Path("raw.rec").c_str()), 0u);
    auto saved = Bytes(Path("saved.rec"));
    auto raw = Bytes(Path("raw.rec"));
    ASSERT_EQ(saved.size(), 4096u + 1048576u);
    ASSERT_EQ(raw.size(), saved.size());
    // Only the time the record was finished may differ.
    std::fill(saved.begin() + 12, saved.begin() + 20, 0);
    std::fill(raw.begin() + 12, raw.begin() + 20, 0);
    EXPECT_TRUE(saved == raw);

    ASSERT_EQ(KTWQYN_LoadSample(Path("saved.rec").c_str()), 0u);
    uint64_t first = 0, last = 0, count = 0;
    ASSERT_EQ(KTWQYN_GetAvailableTime(0x40, &first, &last, &count), 0u);
    EXPECT_EQ(first, 8333u);
    EXPECT_EQ(last, 25000u);
    EXPECT_EQ(count, 3u);
    std::vector<uint8_t> buffer(3 * 38);
    ASSERT_EQ(Samples(0x1, 0, 8334, 25000, buffer), 2u);
    uint64_t size = 0;
    ASSERT_EQ(KTWQYN_GetSampleDataSize(0x1, 1, 0, 2, &size), 0u);
    EXPECT_EQ(size, 3u * 38);
}

TEST_F(Sampling, SavesThatWriteOnlyAHeaderOrNothing)
{
    SampleMemory({});
    EXPECT_EQ(KTWQYN_SaveFile(), 1u);
    EXPECT_EQ(Code(), 0x40524u) << "no save file name";
    ASSERT_EQ(KTWQYN_SetSaveFileName(Path("empty.rec").c_str()), 0u);
    ASSERT_EQ(KTWQYN_SaveFile(), 0u);
    EXPECT_EQ(Bytes(Path("empty.rec")).size(), 4096u);
    EXPECT_TRUE(facility.controls.empty()) << "an empty memory is not prepared for reading";

    const std::string longName(260, 'n');
    EXPECT_EQ(KTWQYN_SetSaveFileName(longName.c_str()), 1u);
    EXPECT_EQ(Code(), 0x100u);
    EXPECT_EQ(KTWQYN_SetSaveFileName(nullptr), 1u);

    // A failed read of the memory ends the save with its code; the record is
    // finished with what came before it, here nothing.
    SampleMemory(CanSamples(2).bytes);
    facility.inStatus = 0x0310;
    EXPECT_EQ(KTWQYN_SaveFile(), 1u);
    EXPECT_EQ(Bytes(Path("empty.rec")).size(), 4096u);
    // A read that the framing fails is an error too, although its code
    // carries the warning bit.
    facility.inStatus = 0x1234;
    EXPECT_EQ(KTWQYN_SaveFile(), 1u);
    EXPECT_EQ(recorder::KtwErr_GetPendingWarning(), 0u);
    EXPECT_EQ(Code(), 0x7F000003u);
    EXPECT_EQ(Bytes(Path("empty.rec")).size(), 4096u);
}

// The sample memory goes up in pieces of up to 1 MiB, each one reply: a
// piece larger than the bound for bytes nobody asked for, broken at its
// first byte, fails the save, and the next session start drains all of it
// and is in step, so that the save then reads the memory right.
TEST_F(Sampling, ASamplePieceBrokenIsDrainedByTheNextStart)
{
    const SampleStream s = CanSamples(20000);
    ASSERT_GT(s.bytes.size(), kResyncScanLimit);
    SampleMemory(s.bytes);
    ASSERT_EQ(KTWQYN_SetSaveFileName(Path("saved.rec").c_str()), 0u);
    ASSERT_EQ(KTWQYN_SaveFile(), 0u);
    const std::vector<uint8_t> good = Bytes(Path("saved.rec"));

    SampleMemory(s.bytes);
    sim.receiveFailsIn = emusim::EmuSim::BrokenAnswer{0x28D9, kResyncScanLimit, 0};
    EXPECT_EQ(KTWQYN_SaveFile(), 1u);
    ASSERT_GT(sim.Pending(), kResyncScanLimit);
    Start();
    EXPECT_EQ(sim.Pending(), 0u);
    ASSERT_EQ(QMXORVCmd_HPON(255), 0u);
    ASSERT_EQ(KTWQYN_SetQynSwitch(1), 0u);
    SampleMemory(s.bytes);
    ASSERT_EQ(KTWQYN_SetSaveFileName(Path("again.rec").c_str()), 0u);
    ASSERT_EQ(KTWQYN_SaveFile(), 0u);
    std::vector<uint8_t> again = Bytes(Path("again.rec"));
    ASSERT_EQ(again.size(), good.size());
    // Only the time the record was finished may differ.
    std::vector<uint8_t> first = good;
    std::fill(first.begin() + 12, first.begin() + 20, 0);
    std::fill(again.begin() + 12, again.begin() + 20, 0);
    EXPECT_TRUE(first == again);
}

// Every name the setter takes can be saved, its temporary file included:
// the temporary is reached through its folder, so on Windows too a path of
// 259 characters is saved.
TEST_F(Sampling, TheLongestNameTakenCanBeSaved)
{
    constexpr size_t kLongest = 259;
    const std::string folder = Path("");
    ASSERT_LT(folder.size(), kLongest);
    const std::string name = folder + std::string(kLongest - folder.size(), 'n');
    EXPECT_EQ(KTWQYN_SetSaveFileName((name + "n").c_str()), 1u);
    EXPECT_EQ(Code(), 0x100u);

    SampleMemory(CanSamples(2).bytes);
    ASSERT_EQ(KTWQYN_SetSaveFileName(name.c_str()), 0u);
    ASSERT_EQ(KTWQYN_SaveFile(), 0u);
    EXPECT_EQ(Bytes(name).size(), 4096u + 1048576u);
    EXPECT_EQ(Files(), std::set<std::string>{name.substr(folder.size())}) << "no temporary file left";
}

// A name that the file system takes is saved although the temporary's
// suffix would make it too long: the temporary then takes a name no longer
// than the target's beside it, still one that no file holds, and a file at
// the shorter name once tried first stays as it is.
TEST_F(Sampling, ANameAtTheLengthLimitIsSaved)
{
    Put(Path("stream.raw"), CanSamples(2).bytes);
    const std::string leaf = LongestComponent(Path(""), 'n');
    const std::string name = Path(leaf.c_str());
    ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), name.c_str()), 0u) << std::hex << Code();
    EXPECT_EQ(Bytes(name).size(), 4096u + 1048576u);
    EXPECT_EQ(Files(), (std::set<std::string>{"stream.raw", leaf})) << "no temporary file left";

    // Written again, while another file holds the shorter name once tried
    // first.
    const std::string held = name.substr(0, name.size() - 4) + ".~00";
    Put(held, {7});
    Put(name, {1, 2, 3});
    ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), name.c_str()), 0u) << std::hex << Code();
    EXPECT_EQ(Bytes(name).size(), 4096u + 1048576u);
    EXPECT_EQ(Bytes(held), std::vector<uint8_t>{7});
    EXPECT_EQ(Files().size(), 3u);
    std::filesystem::remove(held);

    // A new target whose name ends like a temporary: the stem cut from it
    // would give its own name back.
    const std::string likeTemporary = name.substr(0, name.size() - 4) + ".~00";
    ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), likeTemporary.c_str()), 0u) << std::hex << Code();
    EXPECT_EQ(Bytes(likeTemporary).size(), 4096u + 1048576u);
    EXPECT_EQ(Files(), (std::set<std::string>{"stream.raw", leaf, likeTemporary.substr(Path("").size())}))
        << "no temporary file left";
    std::filesystem::remove(likeTemporary);

    // A save file name that names a file of the working folder.
    const std::string relative = LongestComponent(Path(""), 'r');
    SampleMemory(CanSamples(2).bytes);
    ASSERT_EQ(KTWQYN_SetSaveFileName(relative.c_str()), 0u);
    const auto working = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const uint32_t saved = KTWQYN_SaveFile();
    std::filesystem::current_path(working);
    ASSERT_EQ(saved, 0u) << std::hex << Code();
    EXPECT_EQ(Bytes(Path(relative.c_str())).size(), 4096u + 1048576u);
    EXPECT_EQ(Files(), (std::set<std::string>{"stream.raw", leaf, relative}));
}

#ifdef _WIN32
namespace {

// A file's access list in the system's text form.
std::string AccessList(const std::string& path)
{
    DWORD size = 0;
    GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<char> descriptor(size);
    char* text = nullptr;
    if (!GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return "unreadable";
    }
    const std::string list = text;
    LocalFree(text);
    return list;
}

}  // namespace

// A record written again replaces its file as truncating it would have
// kept it: the new file takes over the old one's security descriptor.
TEST_F(Sampling, ARecordWrittenAgainKeepsItsFilesAccess)
{
    Put(Path("stream.raw"), CanSamples(2).bytes);
    Put(Path("a.rec"), {1, 2, 3});
    PSECURITY_DESCRIPTOR everyone = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;WD)", SDDL_REVISION_1, &everyone,
                                                                     nullptr));
    ASSERT_TRUE(SetFileSecurityA(Path("a.rec").c_str(), DACL_SECURITY_INFORMATION, everyone));
    LocalFree(everyone);
    const std::string before = AccessList(Path("a.rec"));

    ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), Path("a.rec").c_str()), 0u) << std::hex << Code();
    ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), Path("new.rec").c_str()), 0u) << std::hex << Code();
    EXPECT_EQ(Bytes(Path("a.rec")).size(), 4096u + 1048576u);
    EXPECT_EQ(Bytes(Path("new.rec")).size(), 4096u + 1048576u);
    EXPECT_EQ(Files(), (std::set<std::string>{"a.rec", "new.rec", "stream.raw"}));
    EXPECT_EQ(AccessList(Path("a.rec")), before);
}

// The null device takes the record where it is, as writing it there would:
// nothing is made in its place or beside the record's folder.
TEST_F(Sampling, TheNullDeviceTakesTheRecordWhereItIs)
{
    Put(Path("stream.raw"), CanSamples(2).bytes);
    const auto working = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const uint32_t saved = KTWQYN_AddRaw(Path("stream.raw").c_str(), "NUL");
    std::filesystem::current_path(working);
    EXPECT_EQ(saved, 0u) << std::hex << Code();
    EXPECT_EQ(Files(), std::set<std::string>{"stream.raw"});
}
#else
// A record written again over a file keeps what truncating that file would
// have kept: its permission bits, and its owner and group.
TEST_F(Sampling, ARecordWrittenAgainKeepsItsFilesAccess)
{
    Put(Path("stream.raw"), CanSamples(2).bytes);
    struct Case {
        const char* name;
        mode_t mode;
        bool givenAway;  // to a user and group the process is not
    };
    const Case cases[] = {
        {"private", 0600, false},
        {"read by its group", 0640, false},
        {"more than the process's mask lets a new file have", 0666, false},
        {"another user's", 0606, true},
    };
    for (const Case& c : cases) {
        const std::string record = Path("a.rec");
        Put(record, {1, 2, 3});
        ASSERT_EQ(chmod(record.c_str(), c.mode), 0) << c.name;
        // Only a privileged process gives a file away, and only it may
        // give the new one the same owner.
        if (c.givenAway && chown(record.c_str(), 4321, 4322) != 0) {
            continue;
        }
        struct stat before {};
        ASSERT_EQ(stat(record.c_str(), &before), 0) << c.name;
        ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), record.c_str()), 0u) << c.name;
        struct stat after {};
        ASSERT_EQ(stat(record.c_str(), &after), 0) << c.name;
        EXPECT_EQ(Bytes(record).size(), 4096u + 1048576u) << c.name;
        EXPECT_EQ(after.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
        EXPECT_EQ(after.st_gid, before.st_gid) << c.name;
        EXPECT_EQ(Files(), (std::set<std::string>{"a.rec", "stream.raw"})) << c.name;
        std::filesystem::remove(record);
    }
}

// A record written again keeps its file's access list: the owning group's
// entry, not the list's mask, is what its group has.
TEST_F(Sampling, ARecordWrittenAgainKeepsItsAccessList)
{
    Put(Path("stream.raw"), CanSamples(2).bytes);
    const std::string record = Path("a.rec");
    Put(record, {1, 2, 3});
    if (!test::SetAccessList(record, test::kListWithAUser)) {
        GTEST_SKIP() << "the file system takes no access lists";
    }
    const std::string before = test::AccessList(record);
    ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), record.c_str()), 0u) << std::hex << Code();
    EXPECT_EQ(Bytes(record).size(), 4096u + 1048576u);
    EXPECT_EQ(test::AccessList(record), before);
    EXPECT_EQ(Files(), (std::set<std::string>{"a.rec", "stream.raw"}));
}

// A target that is no regular file is written where it is, as writing it
// in place would: a device takes the record, a pipe cannot be positioned
// and is refused. Neither is ever replaced by a file.
TEST_F(Sampling, ADeviceOrAPipeAtTheTargetIsWrittenWhereItIs)
{
    Put(Path("stream.raw"), CanSamples(2).bytes);
    SampleMemory(CanSamples(2).bytes);
    const auto save = [&](const std::string& target, bool raw) {
        if (raw) {
            return KTWQYN_AddRaw(Path("stream.raw").c_str(), target.c_str()) == 0 ? 0u : Code();
        }
        EXPECT_EQ(KTWQYN_SetSaveFileName(target.c_str()), 0u);
        return KTWQYN_SaveFile() == 0 ? 0u : Code();
    };
    const std::string pipe = Path("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "raw stream" : "sample memory");
        EXPECT_EQ(save(pipe, raw), 0x40524u) << "no reader";
        const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        EXPECT_EQ(save(pipe, raw), 0x40524u) << "a pipe cannot be positioned";
        char byte = 0;
        EXPECT_LE(read(reader, &byte, 1), 0) << "the reader got nothing";
        close(reader);
        struct stat after {};
        ASSERT_EQ(lstat(pipe.c_str(), &after), 0);
        EXPECT_TRUE(S_ISFIFO(after.st_mode));
    }

    // The system's null device, made in the test's folder.
    const std::string device = Path("null");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "only a privileged process makes a device";
    }
    for (const bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "raw stream" : "sample memory");
        EXPECT_EQ(save(device, raw), 0u);
        struct stat after {};
        ASSERT_EQ(lstat(device.c_str(), &after), 0);
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        EXPECT_EQ(after.st_rdev, makedev(1, 3));
        EXPECT_EQ(Files(), (std::set<std::string>{"null", "pipe", "stream.raw"})) << "no temporary file left";
    }
}

// A block that cannot be written, here for the file-size limit, abandons
// the record: the older one stays to the byte, with no temporary beside it.
// The limit lets the first block in whole and refuses the second.
TEST_F(Sampling, ARecordThatCannotBeWrittenLeavesTheOlderOne)
{
    Put(Path("small.raw"), CanSamples(2).bytes);
    Put(Path("large.raw"), CanSamples(60000).bytes);
    const std::string record = Path("a.rec");
    ASSERT_EQ(KTWQYN_AddRaw(Path("small.raw").c_str(), record.c_str()), 0u) << std::hex << Code();
    const std::vector<uint8_t> older = Bytes(record);
    uint32_t result = 0;
    {
        const FileSizeLimit limit(4096 + 1048576);
        result = KTWQYN_AddRaw(Path("large.raw").c_str(), record.c_str());
    }
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(Code(), 0x40527u);
    EXPECT_TRUE(Bytes(record) == older) << "the older record is kept";
    EXPECT_EQ(Files(), (std::set<std::string>{"a.rec", "large.raw", "small.raw"})) << "no temporary file left";
}

// A path as long as the system takes, whose last component leaves no room
// for a temporary's suffix in the whole path: the temporary is made, moved
// and removed relative to its folder.
TEST_F(Sampling, ANameAtThePathLimitIsSaved)
{
    Put(Path("stream.raw"), CanSamples(2).bytes);
    for (const size_t last : {1u, 3u}) {
        SCOPED_TRACE(last);
        // Folders of up to 200 bytes down to one that leaves room for the
        // last component in a path of 4,095 bytes.
        std::string folder = dir.string();
        const size_t folderLength = 4095 - 1 - last;
        while (folder.size() < folderLength) {
            folder += "/" + std::string(std::min<size_t>(200, folderLength - folder.size() - 1), 'f');
        }
        ASSERT_EQ(folder.size(), folderLength);
        std::filesystem::create_directories(folder);
        const std::string name = folder + "/" + std::string(last, 'n');
        ASSERT_EQ(name.size(), 4095u);
        ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), name.c_str()), 0u) << std::hex << Code();
        EXPECT_EQ(Bytes(name).size(), 4096u + 1048576u);
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::set<std::string>{std::string(last, 'n')}) << "no temporary file left";
        std::filesystem::remove_all(Path(std::string(200, 'f').c_str()));
    }
}
#endif

TEST_F(Sampling, RawStreamConversions)
{
    Put(Path("six.raw"), {0x00, 0x00, 0x01, 0x21, 0xAB, 0xCD});
    EXPECT_EQ(KTWQYN_AddRaw(Path("six.raw").c_str(), Path("six.rec").c_str()), 0u);
    EXPECT_EQ(Bytes(Path("six.rec")).size(), 4096u + 1048576u) << "one whole word, the 2 bytes left ignored";

    Put(Path("old.rec"), {1, 2, 3});
    EXPECT_EQ(KTWQYN_AddRaw(Path("missing.raw").c_str(), Path("old.rec").c_str()), 1u);
    EXPECT_EQ(Code(), 0x40524u);
    EXPECT_EQ(Bytes(Path("old.rec")), (std::vector<uint8_t>{1, 2, 3})) << "nothing replaced the old file";
    EXPECT_EQ(Files(), (std::set<std::string>{"old.rec", "six.raw", "six.rec"})) << "no temporary file left";

    // A conversion that meets a bad frame keeps the frames before it.
    SampleStream bad = CanSamples(2);
    bad.Word(0x2D);
    Put(Path("bad.raw"), bad.bytes);
    EXPECT_EQ(KTWQYN_AddRaw(Path("bad.raw").c_str(), Path("bad.rec").c_str()), 1u);
    EXPECT_EQ(Code(), 0x4052Cu);
    ASSERT_EQ(KTWQYN_LoadSample(Path("bad.rec").c_str()), 0u);
    uint64_t first = 0, last = 0, count = 0;
    ASSERT_EQ(KTWQYN_GetAvailableTime(0x40, &first, &last, &count), 0u);
    EXPECT_EQ(count, 2u);
}

// A frame at clock 0 is never stored: the record keeps clock 0 for a type
// without frames, so no query could see it. The conversion ends there.
TEST_F(Sampling, AFirstFrameAtClockZeroIsATimestampOverflow)
{
    struct Case {
        const char* name;
        SampleStream stream;
    };
    const Case cases[] = {
        {"alone", SampleStream().Word(0x00000121).Word(0x00000022)},
        {"before a frame of another type", SampleStream().Word(0x00000121).Word(0x00000022).Word(0x161).Word(0x562)},
    };
    for (const Case& c : cases) {
        Put(Path("zero.raw"), c.stream.bytes);
        EXPECT_EQ(KTWQYN_AddRaw(Path("zero.raw").c_str(), Path("zero.rec").c_str()), 1u) << c.name;
        EXPECT_EQ(Code(), 0x40532u) << c.name;
        ASSERT_EQ(KTWQYN_LoadSample(Path("zero.rec").c_str()), 0u) << c.name;
        uint64_t first = 9, last = 9, count = 9, size = 9;
        ASSERT_EQ(KTWQYN_GetAvailableTime(0x40, &first, &last, &count), 0u) << c.name;
        EXPECT_EQ(count, 0u) << c.name;
        std::vector<uint8_t> buffer(2 * 38);
        EXPECT_EQ(Samples(0x40, 1, 0, 10, buffer), 0u) << c.name << ": the query agrees";
        ASSERT_EQ(KTWQYN_GetSampleDataSize(0x40, 1, 0, 10, &size), 0u) << c.name;
        EXPECT_EQ(size, 0u) << c.name;
        ASSERT_EQ(KTWQYN_UnLoadSample(), 0u);
    }
}

// A record is written under a name no file holds and put in place only when
// finished: a file of the old temporary name is someone else's, and a folder
// in the record's place is refused before the stream is read.
TEST_F(Sampling, AConversionOpensNoFileButItsOwn)
{
    Put(Path("stream.raw"), CanSamples(2).bytes);
    Put(Path("a.rec.tmp"), {7, 7});
    ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), Path("a.rec").c_str()), 0u);
    EXPECT_EQ(Bytes(Path("a.rec.tmp")), (std::vector<uint8_t>{7, 7}));
    EXPECT_EQ(Bytes(Path("a.rec")).size(), 4096u + 1048576u);

    std::filesystem::create_directory(Path("folder.rec"));
    EXPECT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), Path("folder.rec").c_str()), 1u);
    EXPECT_EQ(Code(), 0x40524u);
    EXPECT_TRUE(std::filesystem::is_empty(Path("folder.rec")));
    EXPECT_EQ(Files(), (std::set<std::string>{"a.rec", "a.rec.tmp", "folder.rec", "stream.raw"}));
}

TEST_F(Sampling, LoadingAndTheQueriesArgumentsAndOrder)
{
    std::vector<uint8_t> buffer(38);
    uint32_t written = 0;
    uint64_t size = 0, a = 0, b = 0, c = 0;
    EXPECT_EQ(KTWQYN_GetSample(0x40, 0, 0, 10, buffer.data(), 38, &written, nullptr, nullptr), 1u);
    EXPECT_EQ(Code(), 0x40522u);
    EXPECT_EQ(KTWQYN_UnLoadSample(), 1u);
    EXPECT_EQ(Code(), 0x40522u);

    Put(Path("stream.raw"), CanSamples(3).bytes);
    ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), Path("a.rec").c_str()), 0u);
    ASSERT_EQ(KTWQYN_LoadSample(Path("a.rec").c_str()), 0u);
    EXPECT_EQ(KTWQYN_LoadSample(Path("a.rec").c_str()), 1u);
    EXPECT_EQ(Code(), 0x40523u);

    struct Case {
        const char* name;
        uint32_t result;
    };
    const Case cases[] = {
        {"two source bits", KTWQYN_GetSample(0x3, 0, 0, 10, buffer.data(), 38, &written, nullptr, nullptr)},
        {"a source outside the table", KTWQYN_GetSampleDataSize(0x80000, 0, 0, 10, &size)},
        {"mode 2", KTWQYN_GetSampleDataSize(0x40, 2, 0, 10, &size)},
        {"to below from", KTWQYN_GetSampleDataSize(0x40, 0, 10, 9, &size)},
        {"no capacity", KTWQYN_GetSample(0x40, 0, 0, 10, buffer.data(), 0, &written, nullptr, nullptr)},
        {"no count pointer", KTWQYN_GetAvailableTime(0x40, &a, nullptr, &c)},
        {"a calibration too large", KTWQYN_SetClkCalibration(0x40, 0x1000000000000)},
        {"a sampling source outside 0x17", KTWQYN_SetSamplingSource(0x8)},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.result, 1u) << k.name;
        EXPECT_EQ(Code(), 0x100u) << k.name;
    }
    EXPECT_EQ(KTWQYN_SetSamplingSource(0), 0u);
    EXPECT_EQ(KTWQYN_SetClkCalibration(0x40, -0xFFFFFFFFFFFF), 0u);
    EXPECT_EQ(KTWQYN_GetAvailableTime(0x40, &a, &b, &c), 0u);
    EXPECT_EQ(a, 0u) << "a calibration larger than the clock gives time 0";

    // The first record stays loaded and queryable.
    EXPECT_EQ(KTWQYN_SetClkCalibration(0x40, 0), 0u);
    ASSERT_EQ(KTWQYN_GetSampleDataSize(0x40, 1, 0, 100, &size), 0u);
    EXPECT_EQ(size, 3u * 38);
}

// Loading refuses what is no record and keeps nothing loaded; a stored
// block that the decoder refuses ends the queries as a format error.
TEST_F(Sampling, LoadingRefusesWhatIsNoRecord)
{
    Put(Path("stream.raw"), CanSamples(3).bytes);
    ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), Path("good.rec").c_str()), 0u);
    const auto good = Bytes(Path("good.rec"));
    auto with = [&good](size_t offset, std::vector<uint8_t> bytes) {
        auto file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + offset);
        return file;
    };
    struct Case {
        const char* name;
        bool exists;
        std::vector<uint8_t> bytes;
        uint32_t code;
    };
    const Case cases[] = {
        {"a missing file", false, {}, 0x40524},
        {"an empty file", true, {}, 0x40526},
        {"another magic", true, with(0, {'X'}), 0x40529},
        {"version 2", true, with(8, {2}), 0x40529},
        // One slot in the ring, the newest block in a second.
        {"a ring that does not hold its newest block", true, with(36, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
         0x40529},
    };
    uint64_t size = 0;
    for (const Case& c : cases) {
        const std::string path = Path("crafted.rec");
        std::filesystem::remove(path);
        if (c.exists) {
            Put(path, c.bytes);
        }
        EXPECT_EQ(KTWQYN_LoadSample(path.c_str()), 1u) << c.name;
        EXPECT_EQ(Code(), c.code) << c.name;
        EXPECT_EQ(KTWQYN_GetSampleDataSize(0x40, 1, 0, 10, &size), 1u) << c.name;
        EXPECT_EQ(Code(), 0x40522u) << c.name << ": nothing stays loaded";
    }

    // The first stored word is a frame's second word, without a start bit.
    Put(Path("refused.rec"), with(4096 + 276, {0x20, 0, 0, 0}));
    ASSERT_EQ(KTWQYN_LoadSample(Path("refused.rec").c_str()), 0u);
    std::vector<uint8_t> buffer(38);
    uint32_t written = 0;
    EXPECT_EQ(KTWQYN_GetSample(0x40, 1, 0, 10, buffer.data(), 38, &written, nullptr, nullptr), 1u);
    EXPECT_EQ(Code(), 0x40529u);
    EXPECT_EQ(KTWQYN_GetSampleDataSize(0x40, 0, 0, 100000, &size), 1u);
    EXPECT_EQ(Code(), 0x40529u);
}

// Block fields are taken as the header gives them: a record that has lost
// slots its header names loads, and a query that reaches them ends with the
// read error; a slot past the largest file offset is a seek error.
TEST_F(Sampling, SlotsTheFileLacksEndTheQueryThatReachesThem)
{
    Put(Path("stream.raw"), CanSamples(3).bytes);
    ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), Path("good.rec").c_str()), 0u);
    // The file holds slot 0 only.
    struct Line {
        uint8_t firstBlk, lastBlk;
    };
    for (const Line line : {Line{0, 2}, Line{1, 1}}) {
        auto cut = Bytes(Path("good.rec"));
        cut[44] = line.firstBlk;
        cut[52] = line.lastBlk;
        Put(Path("cut.rec"), cut);
        ASSERT_EQ(KTWQYN_LoadSample(Path("cut.rec").c_str()), 0u) << std::hex << Code();
        uint64_t size = 0;
        EXPECT_EQ(KTWQYN_GetSampleDataSize(0x40, 1, 0, 10, &size), 1u) << int(line.firstBlk);
        EXPECT_EQ(Code(), 0x40526u) << int(line.firstBlk);
        ASSERT_EQ(KTWQYN_UnLoadSample(), 0u);
    }

    // A ring whose oldest block is in slot 2^44, whose offset would wrap to slot 0.
    auto wrapped = Bytes(Path("good.rec"));
    wrapped[36 + 5] = 0x10;
    wrapped[36 + 0] = 1;
    wrapped[44 + 5] = 0x10;
    Put(Path("wrapped.rec"), wrapped);
    EXPECT_EQ(KTWQYN_LoadSample(Path("wrapped.rec").c_str()), 1u);
    EXPECT_EQ(Code(), 0x40525u);
}

// The sample queries look for a loaded record before they look at the
// target; the available time and saving look at the target first, and
// loading does not look at it at all.
TEST_F(Sampling, TheRunningTargetAndTheLoadedRecordInTheirOrder)
{
    Put(Path("stream.raw"), CanSamples(3).bytes);
    ASSERT_EQ(KTWQYN_AddRaw(Path("stream.raw").c_str(), Path("a.rec").c_str()), 0u);
    ASSERT_EQ(KTWQYN_SetSaveFileName(Path("saved.rec").c_str()), 0u);
    std::vector<uint8_t> buffer(38);
    uint32_t written = 0;
    uint64_t size = 0, first = 0, last = 0, count = 0;
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t unloaded, loaded;
    };
    const Case cases[] = {
        {"samples", [&] { return KTWQYN_GetSample(0x40, 1, 0, 10, buffer.data(), 38, &written, nullptr, nullptr); },
         0x40522, 0x40000},
        {"data size", [&] { return KTWQYN_GetSampleDataSize(0x40, 1, 0, 10, &size); }, 0x40522, 0x40000},
        {"available time", [&] { return KTWQYN_GetAvailableTime(0x40, &first, &last, &count); }, 0x40000, 0x40000},
        {"saving", [] { return KTWQYN_SaveFile(); }, 0x40000, 0x40000},
    };
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    for (const bool loaded : {false, true}) {
        if (loaded) {
            ASSERT_EQ(KTWQYN_LoadSample(Path("a.rec").c_str()), 0u) << "loading while the target runs";
        }
        for (const Case& c : cases) {
            EXPECT_EQ(c.call(), 1u) << c.name << " " << loaded;
            EXPECT_EQ(Code(), loaded ? c.loaded : c.unloaded) << c.name << " " << loaded;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Path("saved.rec")));
    ASSERT_EQ(QMXMCUCmd_STOP(), 0u);
    ASSERT_EQ(KTWQYN_GetSampleDataSize(0x40, 1, 0, 10, &size), 0u);
    EXPECT_EQ(size, 3u * 38);
}

TEST_F(Sampling, SavingWhileARecordIsLoadedLeavesItsQueriesAlone)
{
    Put(Path("three.raw"), CanSamples(3).bytes);
    ASSERT_EQ(KTWQYN_AddRaw(Path("three.raw").c_str(), Path("three.rec").c_str()), 0u);
    ASSERT_EQ(KTWQYN_LoadSample(Path("three.rec").c_str()), 0u);

    SampleMemory(CanSamples(7, 50000).bytes);
    ASSERT_EQ(KTWQYN_SetSaveFileName(Path("seven.rec").c_str()), 0u);
    ASSERT_EQ(KTWQYN_SaveFile(), 0u);

    uint64_t first = 0, last = 0, count = 0;
    ASSERT_EQ(KTWQYN_GetAvailableTime(0x40, &first, &last, &count), 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(first, 8333u);
    std::vector<uint8_t> buffer(10 * 38);
    uint32_t total = 0;
    EXPECT_EQ(Samples(0x40, 1, 0, 100, buffer, &total), 3u);
    EXPECT_EQ(total, 3u);
}

TEST_F(Sampling, SampleStateFromTheFacilityRegisters)
{
    struct Case {
        uint32_t mode;
        uint32_t control;
        uint32_t memory;
        uint32_t state;
    };
    const Case cases[] = {
        {1, 0x1, 0x80000010, 0x41},
        {2, 0x0, 0x20000010, 0x8},
        {3, 0x1, 0x20000010, 0x5},
        {2, 0x1, 0x80000010, 0x1},
        {0, 0x0, 0x20000010, 0x0},
    };
    for (const Case& c : cases) {
        recorder::Facility().configuration.mode = c.mode;
        facility.SetReg(0x07001000, c.control);
        facility.SetReg(0x0700120C, c.memory);
        uint32_t state = 0;
        uint64_t size = 0, capacity = 0;
        ASSERT_EQ(KTWQYN_GetSampleState(&state, &size, &capacity), 0u) << c.mode;
        EXPECT_EQ(state, c.state) << c.mode << " " << std::hex << c.memory;
        EXPECT_EQ(size, 0x20u);
        EXPECT_EQ(capacity, 0x800000u);
    }
    recorder::Facility().configuration.mode = 4;
    uint32_t state = 0;
    uint64_t size = 0, capacity = 0;
    EXPECT_EQ(KTWQYN_GetSampleState(&state, &size, &capacity), 1u);
    EXPECT_EQ(Code(), 0x30001u);
}
